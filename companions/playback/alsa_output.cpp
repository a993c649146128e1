/*
 * alsa_output.cpp - the sound-device output through ALSA.
 *
 * The device runs at 44100 Hz, 2 channels, signed 16-bit, with a buffer of
 * about 100 ms in periods of about 25 ms, and starts as soon as one period
 * is written. The player's device thread (device_thread.cpp) writes to it
 * through Feed:
 *  - frames from the queue, up to a period at a time, as soon as they are
 *    there (the write blocks while the device buffer is full, which paces
 *    the thread);
 *  - silence, a period at a time, when the queue is empty and less than a
 *    period is left in the device buffer, so that the device keeps running
 *    and its clock keeps counting, as the library's position promises;
 *  - nothing before the first frame after Init or Reset, and while paused
 *    (the device is paused, or where it cannot pause, stopped with what it
 *    held dropped and not counted).
 * After each write Feed notes what the device has played: what was
 * written less the device's delay. After a Reset, Restart drops what the
 * device holds before the thread writes again; writes from before are not
 * counted. The lock is never held while the device is called.
 *
 * libasound is loaded when the output first opens (alsa_library.h); where
 * it cannot be, the output does not open, as a device that is not there.
 */
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "device_output.h"
#include "platform/audio_format.h"
#include "platform/posix/wavein/alsa_library.h"

namespace {

constexpr unsigned kLatencyUs = 100000;

struct Alsa {
  const AlsaFunctions *snd = nullptr; // the library, once an open found it
  snd_pcm_t *pcm = nullptr;
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  bool canPause = false;
  uint8_t *chunk = nullptr; // one period, written to the device
  uint64_t written = 0;     // under the lock: sample frames written since Init or Reset
  uint64_t played = 0;      // under the lock: of those, played by the device
};

Alsa &A() {
  static Alsa *alsa = new Alsa; // never destroyed, as the player
  return *alsa;
}

bool Configure(Alsa &a) {
  if (a.snd->pcm_set_params(a.pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels,
                            kSampleRate, 1, kLatencyUs) < 0)
    return false;
  if (a.snd->pcm_get_params(a.pcm, &a.bufferFrames, &a.periodFrames) < 0 || a.periodFrames == 0 ||
      a.bufferFrames < a.periodFrames)
    return false;
  snd_pcm_sw_params_t *sw = nullptr;
  if (a.snd->pcm_sw_params_malloc(&sw) == 0) {
    if (a.snd->pcm_sw_params_current(a.pcm, sw) == 0 &&
        a.snd->pcm_sw_params_set_start_threshold(a.pcm, sw, a.periodFrames) == 0)
      a.snd->pcm_sw_params(a.pcm, sw);
    a.snd->pcm_sw_params_free(sw);
  }
  snd_pcm_hw_params_t *hw = nullptr;
  a.canPause = false;
  if (a.snd->pcm_hw_params_malloc(&hw) == 0) {
    a.canPause = a.snd->pcm_hw_params_current(a.pcm, hw) == 0 && a.snd->pcm_hw_params_can_pause(hw);
    a.snd->pcm_hw_params_free(hw);
  }
  return true;
}

/* Writes all frames, recovering from an underrun or a suspend. */
void WriteFrames(Alsa &a, const uint8_t *data, snd_pcm_uframes_t frames) {
  while (frames > 0) {
    snd_pcm_sframes_t n = a.snd->pcm_writei(a.pcm, data, frames);
    if (n == -EAGAIN)
      continue;
    if (n < 0) {
      if (a.snd->pcm_recover(a.pcm, static_cast<int>(n), 1) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // a broken device
        return;
      }
      continue;
    }
    data += static_cast<size_t>(n) * kSampleFrameBytes;
    frames -= static_cast<snd_pcm_uframes_t>(n);
  }
}

/* Sample frames waiting in the device buffer. */
snd_pcm_uframes_t Buffered(Alsa &a) {
  snd_pcm_sframes_t avail = a.snd->pcm_avail(a.pcm);
  if (avail < 0) {
    a.snd->pcm_recover(a.pcm, static_cast<int>(avail), 1);
    return 0;
  }
  snd_pcm_uframes_t free = static_cast<snd_pcm_uframes_t>(avail);
  return free >= a.bufferFrames ? 0 : a.bufferFrames - free;
}

/* Pauses or resumes the device. Where it cannot pause, a pause drops what
 * it holds: false then, and the caller forgets those frames. */
bool PauseDevice(Alsa &a, bool pause) {
  if (a.canPause && a.snd->pcm_pause(a.pcm, pause ? 1 : 0) == 0)
    return true;
  if (pause) {
    a.snd->pcm_drop(a.pcm);
    a.snd->pcm_prepare(a.pcm);
    return false;
  }
  return true;
}

/* After a Reset: what the device holds is dropped. */
void Restart(Player &, std::unique_lock<std::mutex> &held, DeviceRun &run) {
  if (!run.wrote && !run.paused)
    return;
  Alsa &a = A();
  held.unlock();
  a.snd->pcm_drop(a.pcm);
  a.snd->pcm_prepare(a.pcm);
  held.lock();
}

void Pause(Player &p, std::unique_lock<std::mutex> &held, DeviceRun &run, bool pause) {
  Alsa &a = A();
  held.unlock();
  const bool kept = !run.wrote || PauseDevice(a, pause);
  held.lock();
  if (!kept && run.generation == p.generation) {
    a.written = a.played;
    run.wrote = false;
  }
}

/* Up to a period of queued frames, or of silence when the device runs low,
 * written to the device; then what it has played is noted. */
void Feed(Player &p, std::unique_lock<std::mutex> &held, DeviceRun &run) {
  Alsa &a = A();
  const uint32_t periodBytes = static_cast<uint32_t>(a.periodFrames) * kSampleFrameBytes;
  uint32_t bytes = 0;
  p.queue.Drain(periodBytes, [&](const uint8_t *data, uint32_t n) {
    std::memcpy(a.chunk + bytes, data, n);
    bytes += n;
  });
  held.unlock();
  snd_pcm_uframes_t frames = bytes / kSampleFrameBytes;
  if (frames == 0) {
    snd_pcm_uframes_t buffered = run.wrote ? Buffered(a) : a.periodFrames;
    if (buffered >= a.periodFrames) {
      // Enough left in the device: wait for a frame or until it runs low.
      auto wait = std::chrono::milliseconds(1 + (buffered - a.periodFrames) * 1000 / kSampleRate);
      held.lock();
      p.wake.wait_for(held, wait);
      return;
    }
    std::memset(a.chunk, 0, periodBytes);
    frames = a.periodFrames;
  }
  WriteFrames(a, a.chunk, frames);
  snd_pcm_sframes_t delay = 0;
  if (a.snd->pcm_delay(a.pcm, &delay) < 0 || delay < 0)
    delay = 0;
  held.lock();
  run.wrote = true;
  if (run.generation == p.generation) {
    a.written += frames;
    uint64_t waiting = static_cast<uint64_t>(delay) < a.written ? delay : a.written;
    if (a.written - waiting > a.played)
      a.played = a.written - waiting;
  }
}

bool Open(Player &, const char *name) {
  Alsa &a = A();
  a.snd = AlsaLibrary();
  if (a.snd == nullptr || a.snd->pcm_open(&a.pcm, name, SND_PCM_STREAM_PLAYBACK, 0) < 0) {
    a.pcm = nullptr;
    return false;
  }
  if (!Configure(a) ||
      !(a.chunk = static_cast<uint8_t *>(std::malloc(a.periodFrames * kSampleFrameBytes)))) {
    a.snd->pcm_close(a.pcm);
    a.pcm = nullptr;
    return false;
  }
  a.written = 0;
  a.played = 0;
  return true;
}

void Close(Player &) {
  Alsa &a = A();
  a.snd->pcm_drop(a.pcm);
  a.snd->pcm_close(a.pcm);
  a.pcm = nullptr;
  std::free(a.chunk);
  a.chunk = nullptr;
}

void Reset(Player &) {
  A().written = 0;
  A().played = 0;
}

uint64_t Played(Player &) {
  return A().played;
}

constexpr DeviceOutput kAlsaOutput = {Open, Restart, Pause, Feed, Close, Reset, Played};

} // namespace

const DeviceOutput *SoundDevice() {
  return &kAlsaOutput;
}

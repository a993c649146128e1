/*
 * waveout_output.cpp - the sound-device output through waveOut (Windows).
 *
 * The device runs at 44100 Hz, 2 channels, signed 16-bit, fed with four
 * blocks of 25 ms (about 100 ms in all, as the ALSA output). The player's
 * device thread (device_thread.cpp) fills them through Feed:
 *  - with frames from the queue, up to a block at a time, as soon as they
 *    are there and a block is free;
 *  - with silence when the queue is empty and at most one block is left
 *    with the device, so that it keeps running and its clock keeps
 *    counting, as the library's position promises;
 *  - not before the first frame after Init or Reset; while paused the
 *    device is paused (waveOutPause) with what it holds.
 * What the device has played is its own position (waveOutGetPosition in
 * samples, extended past its 32-bit wrap), read when the library asks for
 * it, and at most what was written. After a Reset, Restart takes every
 * block back (waveOutReset, which also sets the device's position to 0)
 * before it writes again; until it has, the position reads 0. A block's
 * completion sets an event, on which the thread waits while every block is
 * with the device. The thread never holds the lock while it calls the
 * device; the position is read under it (an event callback runs no code of
 * ours, so nothing can wait for the lock inside waveOut).
 *
 * QUINDEL_PLAYBACK=waveout plays to the default device (the wave mapper),
 * waveout:N to device N.
 */
#include <windows.h>

#include <mmsystem.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "device_output.h"
#include "platform/audio_format.h"

namespace {

constexpr uint32_t kBlockFrames = 1103; // 25 ms
constexpr uint32_t kBlockBytes = kBlockFrames * kSampleFrameBytes;
constexpr int kBlocks = 4;

struct WaveOut {
  HWAVEOUT device = nullptr;
  HANDLE done = nullptr; // set by the device when a block completes
  WAVEHDR headers[kBlocks] = {};
  uint8_t *memory = nullptr;     // kBlocks blocks of kBlockBytes
  uint64_t written = 0;          // under the lock: sample frames written since Init or Reset
  uint64_t played = 0;           // under the lock: of those, played by the device
  uint32_t lastSamples = 0;      // under the lock: the device's position at the last reading
  uint32_t deviceGeneration = 0; // under the lock: the player's generation the device is in
};

WaveOut &W() {
  static WaveOut *w = new WaveOut; // never destroyed, as the player
  return *w;
}

/* The device number of "default" or "N": false for anything else. */
bool DeviceId(const char *name, UINT *id) {
  if (std::strcmp(name, "default") == 0) {
    *id = WAVE_MAPPER;
    return true;
  }
  char *end = nullptr;
  unsigned long n = std::strtoul(name, &end, 10);
  if (end == name || *end != '\0' || n > 0xFFFFu)
    return false;
  *id = static_cast<UINT>(n);
  return true;
}

bool BlockFree(const WAVEHDR &h) {
  return (h.dwFlags & WHDR_INQUEUE) == 0;
}

int BlocksWithDevice(WaveOut &w) {
  int n = 0;
  for (const WAVEHDR &h : w.headers)
    n += BlockFree(h) ? 0 : 1;
  return n;
}

WAVEHDR *FreeBlock(WaveOut &w) {
  for (WAVEHDR &h : w.headers)
    if (BlockFree(h))
      return &h;
  return nullptr;
}

/* Sample frames the device has played since it was last reset, read from
 * its position; keeps w.played (64 bits) across the 32-bit wrap. */
void NotePlayed(WaveOut &w, uint32_t samples) {
  const uint32_t step = samples - w.lastSamples;
  if (step > 0x7FFFFFFFu)
    return; // backwards: not a position of this device run
  w.played += step;
  w.lastSamples = samples;
  if (w.played > w.written)
    w.played = w.written;
}

bool ReadPosition(WaveOut &w, uint32_t *samples) {
  MMTIME t = {};
  t.wType = TIME_SAMPLES;
  if (waveOutGetPosition(w.device, &t, sizeof t) != MMSYSERR_NOERROR || t.wType != TIME_SAMPLES)
    return false;
  *samples = t.u.sample;
  return true;
}

/* After a Reset: every block comes back and the position is 0 again. */
void Restart(Player &, std::unique_lock<std::mutex> &held, DeviceRun &run) {
  WaveOut &w = W();
  if (run.wrote || run.paused) {
    held.unlock();
    waveOutReset(w.device);
    if (run.paused)
      waveOutRestart(w.device);
    held.lock();
  }
  w.lastSamples = 0;
  w.deviceGeneration = run.generation;
}

void Pause(Player &, std::unique_lock<std::mutex> &held, DeviceRun &, bool pause) {
  WaveOut &w = W();
  held.unlock();
  if (pause)
    waveOutPause(w.device);
  else
    waveOutRestart(w.device);
  held.lock();
}

/* A free block filled with queued frames, or with silence when at most
 * one block is left with the device, and written to it. */
void Feed(Player &p, std::unique_lock<std::mutex> &held, DeviceRun &run) {
  WaveOut &w = W();
  WAVEHDR *block = FreeBlock(w);
  if (block == nullptr) {
    ResetEvent(w.done); // then look again: a block may have come back just now
    if ((block = FreeBlock(w)) == nullptr) {
      held.unlock();
      WaitForSingleObject(w.done, 50);
      held.lock();
      return;
    }
  }
  uint8_t *data = reinterpret_cast<uint8_t *>(block->lpData);
  uint32_t bytes = 0;
  p.queue.Drain(kBlockBytes, [&](const uint8_t *piece, uint32_t n) {
    std::memcpy(data + bytes, piece, n);
    bytes += n;
  });
  if (bytes == 0) {
    const int withDevice = BlocksWithDevice(w);
    if (run.wrote && withDevice > 1) {
      // Enough left with the device: wait for a frame or until it runs low.
      p.wake.wait_for(held, std::chrono::milliseconds(25 * (withDevice - 1)));
      return;
    }
    std::memset(data, 0, kBlockBytes);
    bytes = kBlockBytes;
  }
  block->dwBufferLength = bytes;
  held.unlock();
  const bool queued = waveOutWrite(w.device, block, sizeof *block) == MMSYSERR_NOERROR;
  held.lock();
  if (!queued) {
    // A broken device: what was taken is lost; do not spin.
    held.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    held.lock();
    return;
  }
  run.wrote = true;
  if (run.generation == p.generation)
    w.written += bytes / kSampleFrameBytes;
}

void ReleaseDevice(WaveOut &w) {
  if (w.device) {
    waveOutReset(w.device);
    for (WAVEHDR &h : w.headers)
      if (h.dwFlags & WHDR_PREPARED)
        waveOutUnprepareHeader(w.device, &h, sizeof h);
    waveOutClose(w.device);
    w.device = nullptr;
  }
  if (w.done) {
    CloseHandle(w.done);
    w.done = nullptr;
  }
  std::free(w.memory);
  w.memory = nullptr;
  for (WAVEHDR &h : w.headers)
    h = WAVEHDR{};
}

bool Open(Player &p, const char *name) {
  WaveOut &w = W();
  UINT id = 0;
  if (!DeviceId(name, &id))
    return false;
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kChannels;
  format.nSamplesPerSec = kSampleRate;
  format.wBitsPerSample = kBitsPerSample;
  format.nBlockAlign = kSampleFrameBytes;
  format.nAvgBytesPerSec = kBytesPerSecond;
  w.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  w.memory = static_cast<uint8_t *>(std::malloc(kBlocks * kBlockBytes));
  if (!w.done || !w.memory ||
      waveOutOpen(&w.device, id, &format, reinterpret_cast<DWORD_PTR>(w.done), 0, CALLBACK_EVENT) !=
          MMSYSERR_NOERROR) {
    w.device = nullptr;
    ReleaseDevice(w);
    return false;
  }
  for (int i = 0; i < kBlocks; ++i) {
    WAVEHDR &h = w.headers[i];
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(w.memory + i * kBlockBytes);
    h.dwBufferLength = kBlockBytes;
    if (waveOutPrepareHeader(w.device, &h, sizeof h) != MMSYSERR_NOERROR) {
      ReleaseDevice(w);
      return false;
    }
  }
  w.written = 0;
  w.played = 0;
  w.lastSamples = 0;
  w.deviceGeneration = p.generation;
  return true;
}

void Close(Player &) {
  ReleaseDevice(W());
}

void Reset(Player &) {
  W().written = 0;
  W().played = 0;
}

uint64_t Played(Player &p) {
  WaveOut &w = W();
  uint32_t samples = 0;
  if (w.deviceGeneration == p.generation && ReadPosition(w, &samples))
    NotePlayed(w, samples);
  return w.played;
}

constexpr DeviceOutput kWaveOutOutput = {Open, Restart, Pause, Feed, Close, Reset, Played};

} // namespace

const DeviceOutput *SoundDevice() {
  return &kWaveOutOutput;
}

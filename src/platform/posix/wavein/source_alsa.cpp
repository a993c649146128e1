/*
 * source_alsa.cpp - an ALSA capture device as the source: interleaved
 * signed 16-bit little-endian samples in the opened rate and channel count,
 * read without blocking. When nothing is there to read, the read sleeps one
 * period (20 ms) and looks once more, instead of polling: a plugin whose
 * sound server stalls says ready again and again with nothing to read, and
 * a poll would spin. So a stalled device costs no more wake-ups than a
 * running one.
 *
 * A device that cannot be opened or set to the format makes the open fail
 * (with a message on standard error). An overrun (the device ran out of room
 * because nobody read) is logged and recovered: the stream is prepared and
 * started again, and reading goes on. Any other error that the recovery
 * cannot mend ends the reading for good; the device then delivers nothing
 * more, but stop, reset and close still work.
 *
 * libasound is loaded with the first ALSA device opened (alsa_library.h);
 * where it cannot be, the open fails with one line that says why.
 */
#include <cerrno>

#include "platform/posix/wavein/alsa_library.h"
#include "platform/posix/wavein/wavein_device.h"

namespace {

constexpr unsigned kPeriodUs = 20000;  // 20 ms per period
constexpr unsigned kBufferUs = 500000; // room for half a second
constexpr int kWaitMs = 50;            // longest sleep for data in one read

snd_pcm_t *Pcm(WaveSource *source) {
  return static_cast<snd_pcm_t *>(source->pcm);
}

uint32_t OpenError(int err) {
  if (err == -EBUSY || err == -EAGAIN)
    return PLAT_MMSYSERR_ALLOCATED;
  if (err == -ENOMEM)
    return PLAT_MMSYSERR_NOMEM;
  return PLAT_MMSYSERR_BADDEVICEID;
}

/* The hardware parameters: false (with a message) when the device cannot
 * take the format. */
bool SetFormat(WaveSource *source) {
  const AlsaFunctions *alsa = AlsaLibrary();
  snd_pcm_t *pcm = Pcm(source);
  snd_pcm_hw_params_t *hw = nullptr;
  if (alsa->pcm_hw_params_malloc(&hw) < 0)
    return false;
  unsigned periodUs = kPeriodUs;
  unsigned bufferUs = kBufferUs;
  int dir = 0;
  int err = alsa->pcm_hw_params_any(pcm, hw);
  if (err >= 0)
    err = alsa->pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0)
    err = alsa->pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
  if (err >= 0)
    err = alsa->pcm_hw_params_set_channels(pcm, hw, source->format.nChannels);
  if (err >= 0)
    err = alsa->pcm_hw_params_set_rate_resample(pcm, hw, 1);
  if (err >= 0)
    err = alsa->pcm_hw_params_set_rate(pcm, hw, source->format.nSamplesPerSec, 0);
  if (err >= 0)
    err = alsa->pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &dir);
  if (err >= 0)
    err = alsa->pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, &dir);
  if (err >= 0)
    err = alsa->pcm_hw_params(pcm, hw);
  snd_pcm_uframes_t period = 0;
  if (err >= 0)
    err = alsa->pcm_hw_params_get_period_size(hw, &period, &dir);
  alsa->pcm_hw_params_free(hw);
  if (err < 0) {
    WaveInWarn("ALSA device \"%s\" does not take %u Hz, %u channels, S16_LE: %s",
               source->config.name, source->format.nSamplesPerSec, source->format.nChannels,
               alsa->strerror(err));
    return false;
  }
  source->alsaPeriodFrames = static_cast<uint32_t>(period);
  return true;
}

/* One period of the device in milliseconds (at least 1, at most the
 * longest wait of a read). */
uint32_t PeriodMs(const WaveSource *source) {
  const uint32_t rate = source->format.nSamplesPerSec == 0 ? 44100 : source->format.nSamplesPerSec;
  uint32_t ms =
      static_cast<uint32_t>(static_cast<uint64_t>(source->alsaPeriodFrames) * 1000 / rate);
  if (ms < 1)
    ms = 1;
  return ms > static_cast<uint32_t>(kWaitMs) ? static_cast<uint32_t>(kWaitMs) : ms;
}

/* Brings the stream back after an error: true when reading may go on. */
bool Recover(WaveSource *source, int err) {
  const AlsaFunctions *alsa = AlsaLibrary();
  snd_pcm_t *pcm = Pcm(source);
  if (err == -EPIPE)
    WaveInWarn("overrun on ALSA device \"%s\": input lost, recovering", source->config.name);
  err = alsa->pcm_recover(pcm, err, 1);
  if (err >= 0)
    err = alsa->pcm_start(pcm);
  if (err < 0) {
    WaveInWarn("ALSA device \"%s\" failed: %s", source->config.name, alsa->strerror(err));
    return false;
  }
  return true;
}

} // namespace

uint32_t AlsaOpen(WaveSource *source) {
  const char *missing = nullptr;
  const AlsaFunctions *alsa = AlsaLibrary(&missing);
  if (alsa == nullptr) {
    WaveInWarn("cannot open ALSA capture device \"%s\" without ALSA's library: %s",
               source->config.name, missing);
    return PLAT_MMSYSERR_BADDEVICEID;
  }
  snd_pcm_t *pcm = nullptr;
  int err = alsa->pcm_open(&pcm, source->config.name, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err < 0) {
    WaveInWarn("cannot open ALSA capture device \"%s\": %s", source->config.name,
               alsa->strerror(err));
    return OpenError(err);
  }
  source->pcm = pcm;
  if (!SetFormat(source)) {
    AlsaClose(source);
    return PLAT_WAVERR_BADFORMAT;
  }
  return PLAT_MMSYSERR_NOERROR;
}

void AlsaStart(WaveSource *source) {
  const AlsaFunctions *alsa = AlsaLibrary();
  snd_pcm_t *pcm = Pcm(source);
  int err = alsa->pcm_prepare(pcm);
  if (err >= 0)
    err = alsa->pcm_start(pcm);
  if (err < 0)
    WaveInWarn("cannot start ALSA device \"%s\": %s", source->config.name, alsa->strerror(err));
}

void AlsaStop(WaveSource *source) {
  AlsaLibrary()->pcm_drop(Pcm(source));
}

int32_t AlsaRead(WaveSource *source, uint8_t *out, uint32_t maxFrames) {
  const AlsaFunctions *alsa = AlsaLibrary();
  snd_pcm_t *pcm = Pcm(source);
  snd_pcm_sframes_t avail = alsa->pcm_avail_update(pcm);
  if (avail == 0) {
    // Nothing yet: sleep one period rather than poll. A plugin whose server
    // stalls (PulseAudio at the start) reports its descriptors ready again
    // and again with nothing to read, so a poll, or snd_pcm_wait, would spin.
    PlatSleep(PeriodMs(source));
    avail = alsa->pcm_avail_update(pcm);
  }
  if (avail == 0 || avail == -EAGAIN)
    return 0;
  if (avail < 0)
    return Recover(source, static_cast<int>(avail)) ? 0 : -1;
  const snd_pcm_uframes_t want = static_cast<snd_pcm_uframes_t>(avail) < maxFrames
                                     ? static_cast<snd_pcm_uframes_t>(avail)
                                     : maxFrames;
  snd_pcm_sframes_t got = alsa->pcm_readi(pcm, out, want);
  if (got == -EAGAIN)
    return 0;
  if (got < 0)
    return Recover(source, static_cast<int>(got)) ? 0 : -1;
  return static_cast<int32_t>(got);
}

void AlsaClose(WaveSource *source) {
  if (source->pcm != nullptr)
    AlsaLibrary()->pcm_close(Pcm(source));
  source->pcm = nullptr;
}

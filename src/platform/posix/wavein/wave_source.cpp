/*
 * wave_source.cpp - the source behind a device, whatever its kind: open,
 * start, stop, read and close, handed on to ALSA, PulseAudio, the tone or
 * the WAV file.
 * Also the small helpers of the wave input: header flags and warnings.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/audio_format.h"
#include "platform/posix/wavein/wavein_device.h"

// Resolves the kind once and stores it in the source; start, read, wait, stop and close then
// branch on that stored kind, so this must run first. When it returns an error, PlatWaveInOpen
// deletes the device without calling SourceClose, so an opener that fails has to release whatever
// it took itself.
uint32_t SourceOpen(WaveSource *source, const WaveInConfig &config, const PlatWaveFormat &format) {
  source->config = config;
  source->format = format;
  source->clock.rate = format.nSamplesPerSec;
  const bool synthetic = config.kind == WaveSourceKind::Tone || config.kind == WaveSourceKind::Clap;
  source->clock.ppm = synthetic ? config.ppm : 0;
  source->clock.latencyMs = config.kind == WaveSourceKind::Clap ? config.latencyMs : 0;
  if (source->config.kind == WaveSourceKind::Default) {
    // The server's default source when a server runs, as users expect of a
    // desktop; else ALSA's default device.
    source->config.kind = PulseServerAnswers() ? WaveSourceKind::Pulse : WaveSourceKind::Alsa;
    // The name still holds "default", which is ALSA's device name and must not reach PulseAudio as
    // a source name.
    if (source->config.kind == WaveSourceKind::Pulse)
      source->config.name[0] = '\0';
  }
  switch (source->config.kind) {
  case WaveSourceKind::Default:
  case WaveSourceKind::Alsa:
    return AlsaOpen(source);
  case WaveSourceKind::Pulse:
    return PulseOpen(source);
  case WaveSourceKind::Wav:
    return WavOpen(source);
  case WaveSourceKind::Tone:
    return PLAT_MMSYSERR_NOERROR;
  case WaveSourceKind::Clap: // the signal is made for the library's format alone
    return format.nChannels == kChannels && format.wBitsPerSample == kBitsPerSample &&
                   format.nSamplesPerSec == kSampleRate
               ? PLAT_MMSYSERR_NOERROR
               : PLAT_WAVERR_BADFORMAT;
  }
  return PLAT_MMSYSERR_BADDEVICEID;
}

void SourceStart(WaveSource *source) {
  if (source->config.kind == WaveSourceKind::Alsa)
    AlsaStart(source);
  else if (source->config.kind == WaveSourceKind::Pulse)
    PulseStart(source);
  else
    PacedClockStart(&source->clock);
}

// Tone, WAV and clap need no call here: they give samples only when read, and the device's thread
// stops reading once started is false.
void SourceStop(WaveSource *source) {
  if (source->config.kind == WaveSourceKind::Alsa)
    AlsaStop(source);
  else if (source->config.kind == WaveSourceKind::Pulse)
    PulseStop(source);
}

int32_t SourceRead(WaveSource *source, uint8_t *out, uint32_t maxFrames) {
  switch (source->config.kind) {
  case WaveSourceKind::Default:
  case WaveSourceKind::Alsa:
    return AlsaRead(source, out, maxFrames);
  case WaveSourceKind::Pulse:
    return PulseRead(source, out, maxFrames);
  case WaveSourceKind::Wav:
    return WavRead(source, out, maxFrames);
  case WaveSourceKind::Tone:
    return ToneRead(source, out, maxFrames);
  case WaveSourceKind::Clap:
    return ClapRead(source, out, maxFrames);
  }
  // Reached only for a kind outside the enumeration. The thread takes -1 as a lasting failure and
  // returns every queued header.
  return -1;
}

uint32_t SourceWaitMs(WaveSource *source, uint32_t frames) {
  if (source->config.kind == WaveSourceKind::Alsa)
    return 0;
  return PacedClockWaitMs(&source->clock, frames);
}

// The tick count may run at another rate than the steady clock that times the thread's wait, hence
// the conversion.
int64_t SourceWaitNs(const WaveSource *source, uint32_t tickMs) {
  return PacedClockSteadyNs(&source->clock, tickMs);
}

// The device's thread must have ended before this, since SourceRead runs without the device's lock
// and could still be using what is closed here.
void SourceClose(WaveSource *source) {
  if (source->config.kind == WaveSourceKind::Alsa)
    AlsaClose(source);
  else if (source->config.kind == WaveSourceKind::Pulse)
    PulseClose(source);
  else if (source->config.kind == WaveSourceKind::Wav)
    WavClose(source);
}

// A plain store, not an atomic OR: callers read, change and write the flags under the device's
// lock, or one of two concurrent changes would be lost.
void SetHeaderFlags(PlatWaveHdr *header, uint32_t flags) {
  std::atomic_ref<uint32_t>(header->dwFlags).store(flags, std::memory_order_release);
}

uint32_t GetHeaderFlags(PlatWaveHdr *header) {
  return std::atomic_ref<uint32_t>(header->dwFlags).load(std::memory_order_acquire);
}

// Text beyond 1023 characters is cut. Messages holding outside text, such as a configuration
// error, go through "%s" so that a percent sign in them is not read as a conversion.
void WaveInWarn(const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "wavein: %s\n", line);
}

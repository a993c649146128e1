/*
 * source_clap.cpp - the clapperboard source: as many sample frames of the
 * clap signal (platform/clap/clap_signal.h) as the paced clock says are
 * due, sample frame n being the one the card takes at latency + n / its
 * rate. Stereo 16-bit only, the format the library opens.
 */
#include "platform/clap/clap_signal.h"
#include "platform/posix/wavein/wavein_device.h"

int32_t ClapRead(WaveSource *source, uint8_t *out, uint32_t maxFrames) {
  const uint32_t frames = PacedClockTake(&source->clock, maxFrames);
  ClapSignal signal;
  signal.everySeconds = source->config.clapEverySeconds;
  signal.ppm = source->config.ppm;
  signal.latencyMs = source->config.latencyMs;
  ClapFill(signal, source->clock.delivered - frames, frames, out);
  return static_cast<int32_t>(frames);
}

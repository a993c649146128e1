/*
 * source_tone.cpp - the built-in sine source: the same sample in every
 * channel, at about -6 dB of full scale, as many sample frames as the paced
 * clock says are due.
 */
#include <cmath>
#include <numbers>

#include "platform/posix/wavein/wavein_device.h"

namespace {

constexpr double kToneAmplitude = 16384.0;

} // namespace

int32_t ToneRead(WaveSource *source, uint8_t *out, uint32_t maxFrames) {
  const uint32_t frames = PacedClockTake(&source->clock, maxFrames);
  const double step =
      2.0 * std::numbers::pi * source->config.toneHz / source->format.nSamplesPerSec;
  const uint16_t channels = source->format.nChannels;
  for (uint32_t i = 0; i < frames; ++i) {
    const auto sample =
        static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(source->tonePhase)));
    source->tonePhase += step;
    if (source->tonePhase >= 2.0 * std::numbers::pi)
      source->tonePhase -= 2.0 * std::numbers::pi;
    for (uint16_t c = 0; c < channels; ++c) {
      out[0] = static_cast<uint8_t>(sample & 0xFF);
      out[1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
      out += 2;
    }
  }
  return static_cast<int32_t>(frames);
}

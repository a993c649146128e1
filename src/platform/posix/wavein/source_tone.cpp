/*
 * source_tone.cpp - the built-in sine source: the same sample in every
 * channel, at about -6 dB of full scale, as many sample frames as the paced
 * clock says are due.
 *
 * A read turns the phasor of its first sample frame (one std::sin and one
 * std::cos at the phase the source has reached) by the tone's step for
 * every further sample frame: a complex multiplication, a few nanoseconds,
 * where std::sin per sample cost as much CPU as the rest of a real-time
 * capture. Over the longest read (a whole header) the rounding of the
 * turns stays below 1e-9 of a 16-bit step, and the phase itself is carried
 * from read to read as before: the source is there to test the library,
 * not to load the machine.
 */
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/posix/wavein/wavein_device.h"

namespace {

constexpr double kToneAmplitude = 16384.0;

/* x rounded to the nearest integer, halves away from zero (as lround). */
int16_t Round(double x) {
  return static_cast<int16_t>(x >= 0 ? x + 0.5 : x - 0.5);
}

} // namespace

int32_t ToneRead(WaveSource *source, uint8_t *out, uint32_t maxFrames) {
  const uint32_t frames = PacedClockTake(&source->clock, maxFrames);
  const double step =
      2.0 * std::numbers::pi * source->config.toneHz / source->format.nSamplesPerSec;
  const uint16_t channels = source->format.nChannels;
  const double turnCos = std::cos(step);
  const double turnSin = std::sin(step);
  double c = kToneAmplitude * std::cos(source->tonePhase);
  double s = kToneAmplitude * std::sin(source->tonePhase);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto sample = static_cast<uint16_t>(Round(s));
    const uint8_t bytes[2] = {static_cast<uint8_t>(sample & 0xFF),
                              static_cast<uint8_t>(sample >> 8)};
    for (uint16_t ch = 0; ch < channels; ++ch, out += 2)
      std::memcpy(out, bytes, 2);
    const double nextC = c * turnCos - s * turnSin;
    s = s * turnCos + c * turnSin;
    c = nextC;
  }
  source->tonePhase = std::fmod(source->tonePhase + frames * step, 2.0 * std::numbers::pi);
  return static_cast<int32_t>(frames);
}

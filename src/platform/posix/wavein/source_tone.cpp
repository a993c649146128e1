/*
 * source_tone.cpp - the built-in sine source: the same sample in every
 * channel, at about -6 dB of full scale, as many sample frames as the paced
 * clock says are due.
 *
 * The sine comes from a table of one period (4096 steps, interpolated
 * linearly: within 0.005 of a 16-bit step of the exact value), not from
 * std::sin per sample, which cost as much CPU as the rest of a real-time
 * capture: the source is there to test the library, not to load the
 * machine.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/posix/wavein/wavein_device.h"

namespace {

constexpr double kToneAmplitude = 16384.0;
constexpr int kTableSteps = 4096;

/* One period of the tone, kTableSteps + 1 values (the last is the first). */
const double *SineTable() {
  static const auto *table = [] {
    auto *t = new double[kTableSteps + 1];
    for (int i = 0; i <= kTableSteps; ++i)
      t[i] = kToneAmplitude * std::sin(2.0 * std::numbers::pi * i / kTableSteps);
    return t;
  }();
  return table;
}

/* kToneAmplitude * sin(phase), phase in [0, 2 pi). */
double TableSine(const double *table, double phase) {
  const double at = phase * (kTableSteps / (2.0 * std::numbers::pi));
  const int i = std::min(static_cast<int>(at), kTableSteps - 1);
  const double fraction = at - i;
  return table[i] + fraction * (table[i + 1] - table[i]);
}

} // namespace

int32_t ToneRead(WaveSource *source, uint8_t *out, uint32_t maxFrames) {
  const uint32_t frames = PacedClockTake(&source->clock, maxFrames);
  const double step =
      2.0 * std::numbers::pi * source->config.toneHz / source->format.nSamplesPerSec;
  const uint16_t channels = source->format.nChannels;
  const double *table = SineTable();
  for (uint32_t i = 0; i < frames; ++i) {
    const auto sample = static_cast<int16_t>(std::lround(TableSine(table, source->tonePhase)));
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

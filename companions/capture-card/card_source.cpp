/*
 * card_source.cpp - the card's PCM: a sine tone or a looped WAV file, as a
 * function of the sample-frame position, so that the audio goes on without
 * a seam across buffers and across frames that were lost.
 */
#include <cmath>
#include <cstring>

#include "card_internal.h"

namespace {
constexpr double kToneAmplitude = 8000.0;
constexpr double kTwoPi = 6.283185307179586;

void PutFrame(uint8_t *out, int16_t left, int16_t right) {
  const uint16_t l = static_cast<uint16_t>(left), r = static_cast<uint16_t>(right);
  out[0] = static_cast<uint8_t>(l & 0xFF);
  out[1] = static_cast<uint8_t>(l >> 8);
  out[2] = static_cast<uint8_t>(r & 0xFF);
  out[3] = static_cast<uint8_t>(r >> 8);
}
} // namespace

void GenerateFrames(const CardConfig &config, uint64_t pos, uint8_t *out, uint32_t count) {
  if (config.bWav) {
    const uint64_t frames = config.aWav.size() / 2;
    if (frames == 0) {
      std::memset(out, 0, static_cast<size_t>(count) * 4);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = (pos + i) % frames;
      PutFrame(out + i * 4, config.aWav[at * 2], config.aWav[at * 2 + 1]);
    }
    return;
  }
  // The phase of the first frame from the position alone keeps the tone
  // exact over hours; the frames after it turn its phasor by one step
  // each (a complex multiplication, where std::sin per frame cost a tenth
  // of a capture), which stays within 1e-9 of a step over a buffer.
  const double cyclesPerFrame = config.dToneHz / kCardFramesPerSecond;
  double cycles = static_cast<double>(pos) * cyclesPerFrame;
  cycles -= std::floor(cycles);
  double c = kToneAmplitude * std::cos(kTwoPi * cycles);
  double s = kToneAmplitude * std::sin(kTwoPi * cycles);
  const double turnCos = std::cos(kTwoPi * cyclesPerFrame);
  const double turnSin = std::sin(kTwoPi * cyclesPerFrame);
  for (uint32_t i = 0; i < count; ++i) {
    const auto v = static_cast<int16_t>(s >= 0 ? s + 0.5 : s - 0.5); // as lround
    PutFrame(out + i * 4, v, v);
    const double nextC = c * turnCos - s * turnSin;
    s = s * turnCos + c * turnSin;
    c = nextC;
  }
}

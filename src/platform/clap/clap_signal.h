/*
 * clap_signal.h - the sound of a clapperboard as a sound card records it:
 * silence, with a short 1 kHz burst at each positive multiple of every
 * seconds of the world's clock (counted from the moment the card started),
 * sampled by a card whose sample clock runs ppm parts per million fast
 * (positive) or slow (negative) and whose first sample is taken latencyMs
 * after it was started. Sample frame n is thereby taken at world time
 * latencyMs / 1000 + n / (44100 (1 + ppm / 10^6)) s, and a burst's onset
 * falls early or late in the sample count exactly as a real clap would.
 *
 * Shared by the POSIX wave input's clap source and the simulated sound
 * card; header-only, as it holds no state.
 */
#ifndef QUINDEL_PLATFORM_CLAP_SIGNAL_H
#define QUINDEL_PLATFORM_CLAP_SIGNAL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/audio_format.h"

struct ClapSignal {
  double everySeconds = 10.0; // a burst at every positive multiple of this
  double ppm = 0.0;           // the card's sample clock against the world's
  double latencyMs = 0.0;     // the first sample's time after the start
};

constexpr double kClapBurstSeconds = 0.05;
constexpr double kClapHz = 1000.0;
constexpr double kClapAmplitude = 16384.0; // half of full scale

/* Fills frames stereo 16-bit sample frames at out with the signal from
 * sample frame first on. */
inline void ClapFill(const ClapSignal &s, uint64_t first, uint32_t frames, uint8_t *out) {
  std::memset(out, 0, static_cast<size_t>(frames) * kSampleFrameBytes);
  if (s.everySeconds <= 0)
    return;
  const long double rate = kSampleRate * (1.0L + static_cast<long double>(s.ppm) * 1e-6L);
  const long double origin = static_cast<long double>(s.latencyMs) / 1000.0L;
  const long double every = s.everySeconds;
  const uint64_t end = first + frames;
  const long double tFirst = origin + static_cast<long double>(first) / rate;
  const long double tEnd = origin + static_cast<long double>(end) / rate;
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int64_t k = std::max<int64_t>(
           1, static_cast<int64_t>(std::floor((tFirst - kClapBurstSeconds) / every)));
       static_cast<long double>(k) * every < tEnd; ++k) {
    const long double at = static_cast<long double>(k) * every;
    const long double from = std::ceil((at - origin) * rate);
    const long double to = std::ceil((at + kClapBurstSeconds - origin) * rate);
    const uint64_t begin = std::max<uint64_t>(first, from < 0 ? 0 : static_cast<uint64_t>(from));
    const uint64_t stop = std::min<uint64_t>(end, to < 0 ? 0 : static_cast<uint64_t>(to));
    if (begin >= stop)
      continue;
    // The burst's first sample from its time; each one after it turns the
    // phasor by one sample's step (within 1e-9 of a 16-bit step over a
    // burst, at a fraction of a std::sin per sample).
    const long double into = origin + static_cast<long double>(begin) / rate - at;
    const double phase = 2 * static_cast<double>(pi) * kClapHz * static_cast<double>(into);
    const double step = 2 * static_cast<double>(pi) * kClapHz / static_cast<double>(rate);
    const double turnCos = std::cos(step), turnSin = std::sin(step);
    double c = kClapAmplitude * std::cos(phase), y = kClapAmplitude * std::sin(phase);
    for (uint64_t n = begin; n < stop; ++n) {
      const auto v = static_cast<int16_t>(y >= 0 ? y + 0.5 : y - 0.5); // as lround
      uint8_t *f = out + (n - first) * 4;
      f[0] = f[2] = static_cast<uint8_t>(v & 0xFF);
      f[1] = f[3] = static_cast<uint8_t>((v >> 8) & 0xFF);
      const double nextC = c * turnCos - y * turnSin;
      y = y * turnCos + c * turnSin;
      c = nextC;
    }
  }
}

#endif

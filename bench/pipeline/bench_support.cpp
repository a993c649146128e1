/*
 * bench_support.cpp - the benchmarks' PCM, clocks and recording state
 * (bench_support.h).
 */
#include "bench_support.h"

#include <sys/resource.h>
#include <time.h>

#include <cmath>
#include <numbers>

#include "state/capture_state.h"

namespace bench {

// The block's pointer is stored as it is, so the caller keeps the block alive while this state is
// in use. The flags and counters are set after ResetCapture so that nothing it writes can undo
// them.
void EnterRecordingState(uint8_t *block) {
  gSettings.AdjustAudio = 1;
  gState._pPcmAccum = block;
  gState.ResetCapture(); // a capture's start values, as StartCapture leaves them
  gState._iAdjustSamples = 0;
  gState._bRecord = 1;
  gState._bMuxEnable = 1;
  gState._byMuxStream = 0;
  gState._iSpeed = 0;
  gState._encOut.pEncOut = gState._abyEncOutArea;
}

std::vector<uint8_t> BusyPcm(double seconds) {
  const size_t frames = static_cast<size_t>(seconds * 44100);
  std::vector<uint8_t> pcm(frames * 4);
  // A fixed seed makes repeated calls with the same length yield the same bytes, so timings
  // compare like with like.
  uint32_t noise = 12345;
  const double twoPi = 2 * std::numbers::pi;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 44100;
    const double swell = 0.55 + 0.45 * std::sin(twoPi * 0.3 * t);
    const double sweep = 200 + 3000 * (0.5 + 0.5 * std::sin(twoPi * 0.05 * t));
    for (int channel = 0; channel < 2; ++channel) {
      noise = noise * 1664525u + 1013904223u;
      // The terms peak at 7000 + 2500 + 1024 = 10524, well inside 16 bits, so the narrowing below
      // needs no clipping. The noise term runs from -1024 to 1023.
      const double v = swell * 7000 * std::sin(twoPi * (440 + 110 * channel) * t) +
                       2500 * std::sin(twoPi * sweep * t + channel) +
                       (static_cast<int>(noise >> 21) - 1024);
      // Low byte first: -2 becomes 0xFFFE and is stored as FE FF.
      const auto value = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v)));
      pcm[4 * i + 2 * channel] = static_cast<uint8_t>(value);
      pcm[4 * i + 2 * channel + 1] = static_cast<uint8_t>(value >> 8);
    }
  }
  return pcm;
}

namespace {
double Seconds(const timeval &t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}
double UsedSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}
} // namespace

double ThreadCpuSeconds() {
  timespec t{};
  // This clock covers the caller alone, so both readings of an interval must come from the
  // measured thread.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
  return UsedSeconds(RUSAGE_SELF);
}

} // namespace bench

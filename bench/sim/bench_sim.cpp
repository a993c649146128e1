/*
 * bench_sim.cpp - how long one hour of recorded audio takes to simulate:
 * the whole library (worker, sound-card callback, drift controller, framer,
 * delivery) on the simulated clock, with the lean encoder and multiplexer.
 * The time per iteration is the figure; "audio_h_per_s" is its inverse.
 */
#include <benchmark/benchmark.h>

#include "capture_run.h"

namespace {

void VirtualHour(benchmark::State &state, double ppm, double granularityMs) {
  SimCaptureOptions opt;
  opt.sim.ppm = ppm;
  opt.sim.granularityMs = granularityMs;
  opt.seconds = 3600;
  double worst = 0;
  for (auto _ : state) {
    const SimCaptureResult r = SimRunCapture(opt);
    if (r.startResult != 0 || r.sync.Unaccounted() != 0) {
      state.SkipWithError("the simulated recording failed");
      break;
    }
    worst = r.sync.maxAbsMsAfterFirstPeriod;
  }
  state.counters["audio_h_per_s"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["max_sync_ms"] = worst;
}

BENCHMARK_CAPTURE(VirtualHour, plus300ppm_1ms, 300.0, 1.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(VirtualHour, minus500ppm_15ms, -500.0, 15.625)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();

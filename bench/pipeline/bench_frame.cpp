/*
 * bench_frame.cpp - the library's own work per frame and per sound-card
 * buffer against the real-time budget, with outside libraries that cost
 * next to nothing: the lean ones of the simulated captures
 * (tools/sim-capture), an encoder that computes nothing and writes a
 * silent frame, a counting multiplexer and playback library.
 *
 *  - BM_HandlePcmFrame: one PcmFrame through HandlePcmFrame (delivery to
 *    the multiplexer; the monitor off, in ring replay or in direct play;
 *    the dump file off or on, written to /dev/null), against the 26.1 ms
 *    that the frame lasts.
 *  - BM_SoundCardBuffer: one 92160-byte buffer cut into chunks and handed to
 *    the framer, which frames and delivers it (monitor in ring replay),
 *    against the 522 ms that the buffer lasts.
 *
 * "budget_ppm" is the share of the real-time budget that the step takes,
 * in parts per million: the thread's CPU time per frame (or buffer) over
 * the audio's duration.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "base/host_files.h"
#include "bench_support.h"
#include "pipeline/delivery.h"
#include "pipeline/framer.h"
#include "pipeline/monitor.h"
#include "quindel.h"
#include "sim_outside.h"
#include "state/capture_state.h"

namespace {

constexpr int kMonitorOff = -1;

/* The state of a recording with delivery on, as a capture start leaves it,
 * and the monitor set up and playing by the method given (or off). */
struct Recording {
  std::vector<uint8_t> block = std::vector<uint8_t>(kAccumBytes);
  Recording(int monitorMethod, bool dump) {
    gSettings.PlayPCM = monitorMethod == kMonitorOff ? 0 : 1;
    gSettings.PlayPCMMethod =
        monitorMethod == kMonitorOff ? 0 : static_cast<uint32_t>(monitorMethod);
    bench::EnterRecordingState(block.data());
    if (monitorMethod != kMonitorOff) {
      OpenMonitor();
      ResetMonitorForCapture();
      QUINDEL_StartPlayPCM();
    }
    if (dump)
      DumpCreate("/dev/null");
  }
  ~Recording() {
    DumpClose();
    CloseMonitor();
    gState._pPcmAccum = nullptr;
  }
};

/* Args: the monitor (-1 off, 1 ring replay, 0 flush then direct play) and
 * the dump file (0 or 1). */
void BM_HandlePcmFrame(benchmark::State &state) {
  Recording recording(static_cast<int>(state.range(0)), state.range(1) != 0);
  const std::vector<uint8_t> pcm = bench::BusyPcm(64 * bench::kFrameSeconds);
  for (int i = 0; i < 100; ++i) // past the monitor's pre-roll and flush
    HandlePcmFrame(pcm.data() + (i % 64) * kPcmFrameBytes);
  const uint64_t delivered = SimGetOutsideCounts().muxBuffers;
  size_t frame = 0;
  const double start = bench::ThreadCpuSeconds();
  for (auto _ : state) {
    HandlePcmFrame(pcm.data() + frame * kPcmFrameBytes);
    frame = (frame + 1) % 64;
  }
  const double perFrame = (bench::ThreadCpuSeconds() - start) / state.iterations();
  if (SimGetOutsideCounts().muxBuffers - delivered != static_cast<uint64_t>(state.iterations()))
    state.SkipWithError("a frame was not delivered");
  state.counters["budget_ppm"] = perFrame / bench::kFrameSeconds * 1e6;
}
BENCHMARK(BM_HandlePcmFrame)
    ->ArgsProduct({{kMonitorOff, 1, 0}, {0, 1}})
    ->ArgNames({"monitor", "dump"});

/* Arg: the chunk size in sample frames. */
void BM_SoundCardBuffer(benchmark::State &state) {
  Recording recording(1, false);
  const int chunkBytes = static_cast<int>(state.range(0)) * kSampleFrameBytes;
  const std::vector<uint8_t> pcm = bench::BusyPcm(bench::kBufferSeconds);
  for (int i = 0; i < 2; ++i) // past the monitor's pre-roll
    for (int offset = 0; offset < kWaveBufferBytes; offset += chunkBytes)
      AddPcmChunk(pcm.data() + offset, chunkBytes);
  const uint64_t played = SimGetOutsideCounts().playedFrames;
  const double start = bench::ThreadCpuSeconds();
  for (auto _ : state)
    for (int offset = 0; offset < kWaveBufferBytes; offset += chunkBytes)
      AddPcmChunk(pcm.data() + offset, chunkBytes);
  const double perBuffer = (bench::ThreadCpuSeconds() - start) / state.iterations();
  if (SimGetOutsideCounts().playedFrames == played)
    state.SkipWithError("the monitor played nothing");
  state.counters["budget_ppm"] = perBuffer / bench::kBufferSeconds * 1e6;
}
BENCHMARK(BM_SoundCardBuffer)->Arg(96)->Arg(24)->ArgName("chunk")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

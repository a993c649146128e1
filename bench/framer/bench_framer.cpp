/*
 * bench_framer.cpp - the framer's cost on chunks of 96, 48, 36 and 24
 * sample frames, with and without pending adjustments, against a plain
 * memcpy of the same bytes, and the encoder library's cost per frame at
 * each speed value.
 *
 * The framer is built from its own source with a HandlePcmFrame that only
 * looks at the frame, so that the figures are the framer's alone.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "extern/encoder.h"
#include "pipeline/delivery.h"
#include "pipeline/framer.h"
#include "quindel.h"
#include "state/capture_state.h"

void HandlePcmFrame(const uint8_t *frame) {
  benchmark::DoNotOptimize(frame[0]);
}

namespace {

constexpr int kBufferBytes = kWaveBufferBytes; // one sound-card buffer per round

/* Stereo PCM: a 1 kHz tone, or (busy) two tones and noise, closer to
 * what the encoder meets in a capture. */
std::vector<uint8_t> PcmBytes(int bytes, bool busy) {
  std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
  uint32_t noise = 12345;
  for (int i = 0; i < bytes / 2; ++i) {
    const double t = (i / 2) / 44100.0;
    double v = 9000 * std::sin(2 * M_PI * 1000 * t);
    if (busy) {
      noise = noise * 1664525u + 1013904223u;
      v = 0.8 * v + 3000 * std::sin(2 * M_PI * 5123 * t) + static_cast<int>(noise >> 22) - 512;
    }
    const auto value = static_cast<uint16_t>(static_cast<int16_t>(v));
    pcm[2 * i] = static_cast<uint8_t>(value);
    pcm[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
  return pcm;
}

/* The baseline: the same chunks, each moved by one plain memcpy into a
 * block of one frame, started again when the frame is full. */
void CopyChunks(const uint8_t *pcm, int chunkBytes, uint8_t *block, int &held) {
  const int chunks = kBufferBytes / chunkBytes;
  for (int c = 0; c < chunks; ++c) {
    std::memcpy(block + held, pcm + c * chunkBytes, static_cast<size_t>(chunkBytes));
    held += chunkBytes;
    if (held >= kPcmFrameBytes)
      held = 0;
  }
  benchmark::ClobberMemory();
}

/* One sound-card buffer in chunks of the first arg's sample frames, through
 * the framer and through the baseline in turn, in the same round so that
 * both meet the same machine; framer_per_memcpy is the median of the
 * rounds' ratios. Second arg 0: no adjustment; 1: an insertion
 * pending for every chunk (the worst case: the lock taken once a chunk). */
void BM_FramerVersusMemcpy(benchmark::State &state) {
  const int chunkBytes = static_cast<int>(state.range(0)) * kSampleFrameBytes;
  const int chunks = kBufferBytes / chunkBytes;
  const bool adjusting = state.range(1) != 0;
  const std::vector<uint8_t> pcm = PcmBytes(kBufferBytes, false);
  std::vector<uint8_t> framerBlock(kAccumBytes), copyBlock(kAccumBytes);
  gState._pPcmAccum = framerBlock.data();
  gState.ResetFramer(framerBlock.data());
  gState._iAdjustSamples = 0;
  gState._bAdjustActive = 1;
  gSettings.AdjustAudio = 1;
  int copyHeld = 0;
  double framerSeconds = 0, copySeconds = 0;
  // The ratio of each round: their median is what a burst of load on one
  // side of a few rounds cannot move.
  std::vector<double> ratios;
  ratios.reserve(1 << 20);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    if (adjusting)
      QUINDEL_IncreaseSampleCount(chunks);
    const auto t0 = Clock::now();
    for (int c = 0; c < chunks; ++c)
      AddPcmChunk(pcm.data() + c * chunkBytes, chunkBytes);
    const auto t1 = Clock::now();
    CopyChunks(pcm.data(), chunkBytes, copyBlock.data(), copyHeld);
    const auto t2 = Clock::now();
    const double framer = std::chrono::duration<double>(t1 - t0).count();
    const double copy = std::chrono::duration<double>(t2 - t1).count();
    framerSeconds += framer;
    copySeconds += copy;
    if (copy > 0 && ratios.size() < ratios.capacity())
      ratios.push_back(framer / copy);
    state.SetIterationTime(framer);
  }
  const double total = static_cast<double>(state.iterations()) * chunks;
  state.counters["framer_ns_per_chunk"] = framerSeconds * 1e9 / total;
  state.counters["memcpy_ns_per_chunk"] = copySeconds * 1e9 / total;
  if (!ratios.empty()) {
    const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
    std::nth_element(ratios.begin(), middle, ratios.end());
    state.counters["framer_per_memcpy"] = *middle; // the median round
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferBytes);
  gState._iAdjustSamples = 0;
  gState._pPcmAccum = nullptr;
}
BENCHMARK(BM_FramerVersusMemcpy)
    ->ArgsProduct({{96, 48, 36, 24}, {0, 1}})
    ->ArgNames({"chunk", "adjust"})
    ->UseManualTime();

/* One Layer II frame at 192 kbit/s per iteration, at the speed of the
 * first arg; the second arg 1 for busy input, 0 for a pure tone. */
void BM_EncodeFrame(benchmark::State &state) {
  const std::vector<uint8_t> pcm = PcmBytes(64 * kPcmFrameBytes, state.range(1) != 0);
  uint8_t area[ENCODER_OUTPUT_AREA_BYTES];
  EncoderOutput out{area, 0};
  ENCODER_Init();
  ENCODER_SetSpeed(static_cast<int32_t>(state.range(0)));
  EncoderParams params{0, "abc", 192, 0, 2};
  if (ENCODER_Open(params) != 0) {
    state.SkipWithError("the encoder does not open");
    return;
  }
  size_t frame = 0;
  for (auto _ : state) {
    ENCODER_EncodeFrame(pcm.data() + frame * kPcmFrameBytes, &out);
    benchmark::DoNotOptimize(out.iEncOutSize);
    frame = (frame + 1) % 64;
  }
  ENCODER_Close();
  // Seconds of audio encoded per second: how many times real time.
  state.counters["audio_seconds"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSamples / 44100.0,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeFrame)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->ArgNames({"speed", "busy"})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

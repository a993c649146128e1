/*
 * bench_pipeline.cpp - the library's overhead over its encoder: the whole
 * pipeline against libtwolame alone on the same PCM, side by side.
 *
 * One round takes one sound-card buffer (92160 bytes, 20 frames) of busy
 * PCM twice, in alternating order:
 *  - through the library: cut into 96-sample chunks for AddPcmChunk, framed,
 *    encoded by the real encoder library (over libtwolame), played by the
 *    monitor (ring replay into the real playback library, "null" output),
 *    and delivered to the real multiplexer library, which writes the stream
 *    to a file;
 *  - through a bare loop that calls twolame_encode_buffer_interleaved on
 *    each 4608-byte frame, with the encoder library's settings (128 kbit/s
 *    stereo, padding, the psychoacoustic model of speed 0).
 * Each side is timed by the thread's CPU clock; "overhead_pct" is the
 * median over the rounds of the library's CPU time over the bare loop's,
 * less 100 %. Two more cases take the multiplexer's file and then the
 * monitor away, to show what the overhead is made of.
 * BM_TwolameVersusTwolame puts two bare loops side by side in the same
 * way: its "overhead" is the method's noise.
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <twolame.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.h"
#include "encoder_settings.h"
#include "extern/encoder.h"
#include "extern/playback.h"
#include "pipeline/encoder_binding.h"
#include "pipeline/framer.h"
#include "pipeline/monitor.h"
#include "quindel.h"
#include "quindel_mux.h"
#include "state/capture_state.h"

namespace {

constexpr int kBitRate = 128;
constexpr int kChunkBytes = 96 * kSampleFrameBytes;
constexpr int kFramesPerBuffer = kWaveBufferBytes / kPcmFrameBytes;

/* libtwolame as the encoder library sets it up for a capture at speed 0. */
twolame_options *BareEncoder() {
  twolame_options *encoder = twolame_init();
  twolame_set_verbosity(encoder, 0);
  twolame_set_num_channels(encoder, 2);
  twolame_set_in_samplerate(encoder, 44100);
  twolame_set_out_samplerate(encoder, 44100);
  twolame_set_version(encoder, TWOLAME_MPEG1);
  twolame_set_bitrate(encoder, kBitRate);
  twolame_set_mode(encoder, TWOLAME_STEREO);
  twolame_set_padding(encoder, TWOLAME_PAD_ALL);
  twolame_set_psymodel(encoder, PsychoModelForSpeed(0));
  if (twolame_init_params(encoder) != 0)
    twolame_close(&encoder);
  return encoder;
}

/* The library in the state of a recording, delivering to the
 * multiplexer's stream 0, which writes the file at muxPath (or, without
 * muxFile, counts and drops what it gets), with the monitor on or off. */
struct Recording {
  std::vector<uint8_t> block = std::vector<uint8_t>(kAccumBytes);
  std::string muxPath;
  Recording(bool muxFile, bool monitor) {
    char name[] = "/tmp/quindel-bench-XXXXXX";
    close(mkstemp(name));
    muxPath = name;
    setenv("QUINDEL_PLAYBACK", "null", 1);
    gSettings.PlayPCM = monitor ? 1 : 0;
    gSettings.PlayPCMMethod = 1; // ring replay: two frame copies per frame
    bench::EnterRecordingState(block.data());
    MxSetStreamFile(0, muxFile ? muxPath.c_str() : nullptr);
    OpenMonitor();
    ResetMonitorForCapture();
    QUINDEL_StartPlayPCM();
    OpenEncoder(kBitRate, 0);
  }
  ~Recording() {
    ENCODER_Close();
    CloseMonitor();
    MxCloseStream(0);
    unlink(muxPath.c_str());
    gState._pPcmAccum = nullptr;
  }
};

void ThroughLibrary(const uint8_t *buffer) {
  for (int offset = 0; offset < kWaveBufferBytes; offset += kChunkBytes)
    AddPcmChunk(buffer + offset, kChunkBytes);
}

void ThroughTwolame(twolame_options *encoder, const uint8_t *buffer, unsigned char *out) {
  for (int f = 0; f < kFramesPerBuffer; ++f) {
    const auto *pcm = reinterpret_cast<const short *>(buffer + f * kPcmFrameBytes);
    const int bytes = twolame_encode_buffer_interleaved(encoder, pcm, kFrameSamples, out,
                                                        2 * ENCODER_OUTPUT_AREA_BYTES);
    benchmark::DoNotOptimize(bytes);
  }
}

/* Runs a and b on the same buffer in every round, in alternating order,
 * each timed by the thread's CPU clock. The figures: their mean times per
 * frame, and the median of the rounds' ratios a / b, which a burst of load
 * on the machine that meets one round moves least. */
template <typename A, typename B>
void SideBySide(benchmark::State &state, const std::vector<uint8_t> &pcm, A a, B b) {
  const size_t buffers = pcm.size() / kWaveBufferBytes;
  std::vector<double> ratios;
  ratios.reserve(static_cast<size_t>(state.max_iterations));
  double aSeconds = 0, bSeconds = 0;
  size_t round = 0;
  for (auto _ : state) {
    const uint8_t *buffer = pcm.data() + (round % buffers) * kWaveBufferBytes;
    PLAYPCM_Reset(); // the "null" output plays in real time: keep its queue from filling
    const bool aFirst = round % 2 == 0;
    const double t0 = bench::ThreadCpuSeconds();
    aFirst ? a(buffer) : b(buffer);
    const double t1 = bench::ThreadCpuSeconds();
    aFirst ? b(buffer) : a(buffer);
    const double t2 = bench::ThreadCpuSeconds();
    const double aTime = aFirst ? t1 - t0 : t2 - t1, bTime = aFirst ? t2 - t1 : t1 - t0;
    aSeconds += aTime;
    bSeconds += bTime;
    ratios.push_back(aTime / bTime);
    state.SetIterationTime(aTime);
    ++round;
  }
  std::sort(ratios.begin(), ratios.end());
  const double frames = static_cast<double>(state.iterations()) * kFramesPerBuffer;
  state.counters["a_us_per_frame"] = aSeconds / frames * 1e6;
  state.counters["b_us_per_frame"] = bSeconds / frames * 1e6;
  state.counters["overhead_pct"] = (ratios[ratios.size() / 2] - 1) * 100;
  state.counters["a_x_realtime"] = frames * bench::kFrameSeconds / aSeconds;
}

/* a: the library (chunks in, frames out to the multiplexer); b: libtwolame
 * alone. Args: the multiplexer writes a file (1) or drops the frames (0);
 * the monitor on (1) or off (0). The first case is the figure; the others
 * show what it is made of. */
void BM_PipelineVersusTwolame(benchmark::State &state) {
  Recording recording(state.range(0) != 0, state.range(1) != 0);
  twolame_options *bare = BareEncoder();
  if (!bare) {
    state.SkipWithError("libtwolame does not take the settings");
    return;
  }
  const std::vector<uint8_t> pcm = bench::BusyPcm(30.0);
  std::vector<unsigned char> out(2 * ENCODER_OUTPUT_AREA_BYTES);
  auto library = [](const uint8_t *buffer) { ThroughLibrary(buffer); };
  auto twolame = [&](const uint8_t *buffer) { ThroughTwolame(bare, buffer, out.data()); };
  for (size_t b = 0; b < 3; ++b) { // both encoders warm, the monitor past its pre-roll
    library(pcm.data() + b * kWaveBufferBytes);
    twolame(pcm.data() + b * kWaveBufferBytes);
  }
  uint64_t bytesBefore = 0, bytesAfter = 0;
  MxGetStreamStats(0, &bytesBefore, nullptr);
  SideBySide(state, pcm, library, twolame);
  MxGetStreamStats(0, &bytesAfter, nullptr);
  twolame_close(&bare);
  if (bytesAfter - bytesBefore < static_cast<uint64_t>(state.iterations()) * kFramesPerBuffer * 417)
    state.SkipWithError("the multiplexer did not get every frame");
}
BENCHMARK(BM_PipelineVersusTwolame)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({0, 0})
    ->ArgNames({"mux_file", "monitor"})
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

/* The method's own resolution: two bare libtwolame encoders, a against b,
 * should differ by nothing but the noise of the machine. */
void BM_TwolameVersusTwolame(benchmark::State &state) {
  twolame_options *first = BareEncoder(), *second = BareEncoder();
  const std::vector<uint8_t> pcm = bench::BusyPcm(30.0);
  std::vector<unsigned char> out(2 * ENCODER_OUTPUT_AREA_BYTES);
  auto a = [&](const uint8_t *buffer) { ThroughTwolame(first, buffer, out.data()); };
  auto b = [&](const uint8_t *buffer) { ThroughTwolame(second, buffer, out.data()); };
  for (size_t i = 0; i < 3; ++i) {
    a(pcm.data() + i * kWaveBufferBytes);
    b(pcm.data() + i * kWaveBufferBytes);
  }
  SideBySide(state, pcm, a, b);
  twolame_close(&first);
  twolame_close(&second);
}
BENCHMARK(BM_TwolameVersusTwolame)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

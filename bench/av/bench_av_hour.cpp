/*
 * bench_av_hour.cpp - what an hour of recording with video costs, and who
 * spends it: a simulated hour of sound-card capture (the clapperboard's
 * card, 1000 ppm fast, drift control on) with the real audio encoder, and
 * the command's own test picture (--video testsrc, DrawTestPicture) of
 * 352 x 288 at 25 frames a second, into each of the four containers
 * (argument 0: program stream, 1: transport stream, 2: Matroska with
 * H.264, 3: fragmented MP4 with H.264) written by the multiplexer library.
 *
 * The CPU is split by link seams that read the calling thread's CPU clock
 * around the calls of each part:
 *  - the audio encoder: ENCODER_EncodeFrame (libtwolame);
 *  - the video encoder: avcodec_send_frame and avcodec_receive_packet
 *    (libavcodec's MPEG-2 encoder, or libx264), called inside
 *    MxAddVideoFrame;
 *  - the multiplexer: MxAddBuffer and MxAddVideoFrame less the video
 *    encoder in it (copying, interleaving, libavformat writing the file);
 *  - the picture: drawing the test picture, the command's work;
 *  - the library: the rest of the process (the library's threads and the
 *    simulated platform, which costs what a real one would not).
 * Each is given in CPU seconds per hour of recording. The allocations the
 * multiplexer makes per audio frame in steady state (after the first
 * minute) are counted by interposing malloc and its companions.
 */
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "extern/encoder.h"
#include "extern/mux.h"
#include "platform/platform.h"
#include "platform/sim/sim_control.h"
#include "quindel.h"
#include "quindel_mux.h"
#include "video_source.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
int __real_avcodec_send_frame(AVCodecContext *, const AVFrame *);
int __real_avcodec_receive_packet(AVCodecContext *, AVPacket *);
int32_t __real_ENCODER_EncodeFrame(const uint8_t *, EncoderOutput *);
MxMessage __real_MxAddBuffer(unsigned char, MxBuffer *);
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {

namespace fs = std::filesystem;

constexpr double kHourSeconds = 3600;
constexpr uint32_t kWidth = 352, kHeight = 288, kFps = 25;
constexpr unsigned char kStream = 0;
constexpr const char *kSettingsKey = "SOFTWARE\\Tessaro\\Vantrel";

double ThreadNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

std::atomic<double> gAudioEncoderNs{0}, gVideoEncoderNs{0}, gMuxAudioNs{0};
std::atomic<uint64_t> gAudioFrames{0}, gMuxAllocations{0};
std::atomic<bool> gCountAllocations{false};
thread_local bool tInMux = false;

void Add(std::atomic<double> &sum, double ns) {
  double old = sum.load();
  while (!sum.compare_exchange_weak(old, old + ns)) {
  }
}

void CountAllocation() {
  if (tInMux && gCountAllocations.load(std::memory_order_relaxed))
    gMuxAllocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {

int __wrap_avcodec_send_frame(AVCodecContext *c, const AVFrame *f) {
  const double t = ThreadNs();
  const int r = __real_avcodec_send_frame(c, f);
  Add(gVideoEncoderNs, ThreadNs() - t);
  return r;
}

int __wrap_avcodec_receive_packet(AVCodecContext *c, AVPacket *p) {
  const double t = ThreadNs();
  const int r = __real_avcodec_receive_packet(c, p);
  Add(gVideoEncoderNs, ThreadNs() - t);
  return r;
}

int32_t __wrap_ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *out) {
  const double t = ThreadNs();
  const int32_t r = __real_ENCODER_EncodeFrame(frame, out);
  Add(gAudioEncoderNs, ThreadNs() - t);
  return r;
}

MxMessage __wrap_MxAddBuffer(unsigned char stream, MxBuffer *buffer) {
  const double t = ThreadNs();
  tInMux = true;
  const MxMessage r = __real_MxAddBuffer(stream, buffer);
  tInMux = false;
  Add(gMuxAudioNs, ThreadNs() - t);
  gAudioFrames.fetch_add(1, std::memory_order_relaxed);
  return r;
}

void *malloc(size_t n) {
  CountAllocation();
  return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
  CountAllocation();
  return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
  CountAllocation();
  return __libc_realloc(p, n);
}
int posix_memalign(void **p, size_t alignment, size_t n) {
  CountAllocation();
  *p = __libc_memalign(alignment, n);
  return *p ? 0 : 12; // ENOMEM
}
void *aligned_alloc(size_t alignment, size_t n) {
  CountAllocation();
  return __libc_memalign(alignment, n);
}
void *memalign(size_t alignment, size_t n) {
  CountAllocation();
  return __libc_memalign(alignment, n);
}

} // extern "C"

namespace {

/* The command's video feed: its test picture at every frame time of the
 * simulated clock, handed to the multiplexer. */
struct VideoThread {
  std::atomic<bool> stop{false}, running{false}, ended{false};
  double drawNs = 0, addNs = 0;
  uint64_t frames = 0;
  std::thread thread;

  void Run(int64_t t0Ns) {
    PlatGetTickCount(); // known to the simulated platform from here on
    running = true;
    Picture picture;
    picture.Resize(kWidth, kHeight);
    for (uint64_t n = 0; !stop; ++n) {
      const int64_t due = t0Ns + static_cast<int64_t>(n * 1000000000ull / kFps);
      SimRunUntilNs(due);
      if (stop)
        break;
      double t = ThreadNs();
      DrawTestPicture(&picture, n);
      drawNs += ThreadNs() - t;
      MxVideoFrame f{};
      f.planes[0] = picture.y.data();
      f.planes[1] = picture.cb.data();
      f.planes[2] = picture.cr.data();
      f.strides[0] = kWidth;
      f.strides[1] = f.strides[2] = kWidth / 2;
      f.captureUs = SimNowNs() / 1000;
      t = ThreadNs();
      MxAddVideoFrame(kStream, &f);
      addNs += ThreadNs() - t;
      ++frames;
    }
    ended = true;
  }
};

void BM_SimulatedAvHour(benchmark::State &state) {
  char name[] = "/tmp/quindel-avhour-XXXXXX";
  const fs::path dir = mkdtemp(name);
  const char *const kNames[] = {"hour.mpg", "hour.ts", "hour.mkv", "hour.mp4"};
  const fs::path file = dir / kNames[state.range(0)];
  gAudioEncoderNs = 0;
  gVideoEncoderNs = 0;
  gMuxAudioNs = 0;
  gAudioFrames = 0;
  gMuxAllocations = 0;
  for (auto _ : state) {
    setenv("QUINDEL_PLAYBACK", "null", 1);
    SimConfig sim;
    sim.ppm = 1000;
    sim.clapEverySeconds = 10;
    SimConfigure(sim);
    SimRegistryClear();
    SimRegistrySetDword(kSettingsKey, "FromSoundCard", 1);
    SimRegistrySetDword(kSettingsKey, "PlayPCM", 0);
    const MxVideoFormat format{kWidth, kHeight, kFps};
    if (MxSetStreamFile(kStream, file.c_str()) != MX_OK ||
        MxSetStreamVideo(kStream, &format) != MX_OK) {
      state.SkipWithError("no container");
      break;
    }
    const double before = bench::ProcessCpuSeconds();
    int32_t status = 0;
    uint32_t threadId = 0, channel = 0;
    OpenParams open{};
    open.pStatus = &status;
    open.pThreadId = &threadId;
    open.pChannel = &channel;
    open.byMuxStream = kStream;
    StartParams start{};
    start.bRecord = 1;
    start.iBitRate = 128;
    start.bMuxEnable = 1;
    PlatHandle ended = PlatCreateEvent();
    VideoThread video;
    int32_t result = QUINDEL_Open(&open);
    if (result == ERR_NONE)
      result = QUINDEL_StartCapture(&start);
    if (result == ERR_NONE) {
      const int64_t t0 = SimNowNs();
      MxSetRecordingStart(kStream, t0 / 1000);
      QUINDEL_StartWaitEvent(ended);
      video.thread = std::thread([&] { video.Run(t0); });
      while (!video.running)
        std::this_thread::yield();
      SimRunFor(60 * 1000.0);
      gCountAllocations = true;
      const uint64_t framesAtMinute = gAudioFrames.load();
      SimRunFor((kHourSeconds - 60) * 1000.0);
      gCountAllocations = false;
      const uint64_t steadyFrames = gAudioFrames.load() - framesAtMinute;
      video.stop = true;
      while (!video.ended)
        SimRunFor(1);
      video.thread.join();
      QUINDEL_UserStopWaitEvent();
      if (PlatWaitForSingleObject(ended, 60000) != PLAT_WAIT_OBJECT_0)
        result = -1;
      state.counters["mux_allocs_per_audio_frame"] =
          static_cast<double>(gMuxAllocations.load()) / static_cast<double>(steadyFrames);
    }
    QUINDEL_Close();
    PlatCloseHandle(ended);
    MxCloseStream(kStream);
    const double total = bench::ProcessCpuSeconds() - before;
    state.SetIterationTime(total);
    if (result != ERR_NONE || status != ERR_NONE) {
      state.SkipWithError("the simulated recording failed");
      break;
    }
    const double videoEncoder = gVideoEncoderNs.load() / 1e9;
    const double mux = gMuxAudioNs.load() / 1e9 + video.addNs / 1e9 - videoEncoder;
    const double audioEncoder = gAudioEncoderNs.load() / 1e9;
    const double picture = video.drawNs / 1e9;
    state.counters["total_cpu_s_per_h"] = total;
    state.counters["video_encoder_s"] = videoEncoder;
    state.counters["mux_s"] = mux;
    state.counters["mux_audio_s"] = gMuxAudioNs.load() / 1e9;
    state.counters["audio_encoder_s"] = audioEncoder;
    state.counters["picture_s"] = picture;
    state.counters["library_rest_s"] = total - videoEncoder - mux - audioEncoder - picture;
    state.counters["video_frames"] = static_cast<double>(video.frames);
    std::error_code ignored;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file, ignored)) / 1e6;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_SimulatedAvHour)
    ->ArgName("container")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();

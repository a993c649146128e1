/*
 * bench_hour.cpp - the CPU that one hour of recorded audio costs: a
 * simulated hour of sound-card capture with the real encoder, against the
 * twolame command encoding the same hour of PCM from a file, side by side.
 *
 * The library runs on the simulated platform (virtual time, so the hour
 * passes as fast as the CPU allows) with the real outside libraries: the
 * encoder over libtwolame at speed 0, the multiplexer writing the stream to
 * a file, the monitor in ring replay into the playback library's "null"
 * output. The simulated sound card delivers a 1 kHz tone with its clock
 * exactly on time, so the library encodes the very PCM that the file holds.
 * The twolame command, with the same settings (128 kbit/s, stereo, padding,
 * the psychoacoustic model of speed 0), runs at the same time as the
 * simulated hour, in a process of its own; each side's CPU seconds (user
 * and system, every thread) are divided by the hour of audio.
 *
 * Both run on one and the same processor, which the scheduler shares out
 * between them every few milliseconds: on a shared machine two processors
 * can differ by 15 % in speed (clock, a busy sibling thread), and one run
 * on each would measure the processors, not the programs.
 */
#include <benchmark/benchmark.h>

#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture_run.h"
#include "encoder_settings.h"
#include "platform/platform.h"
#include "platform/sim/sim_control.h"
#include "quindel.h"
#include "quindel_mux.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kHourSeconds = 3600;
constexpr uint32_t kToneHz = 1000;

/* The simulated sound card's tone, one second of it, as it fills buffers. */
std::vector<uint8_t> ToneSecond() {
  std::vector<uint8_t> second(44100 * 4);
  for (int i = 0; i < 44100; ++i) {
    const auto v = static_cast<int16_t>(
        std::lround(8000.0 * std::sin(2 * std::numbers::pi * kToneHz * i / 44100)));
    for (int c = 0; c < 2; ++c) {
      second[4 * i + 2 * c] = static_cast<uint8_t>(v & 0xFF);
      second[4 * i + 2 * c + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
  }
  return second;
}

bool WriteHourOfTone(const fs::path &path) {
  const std::vector<uint8_t> second = ToneSecond();
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  bool ok = true;
  for (int s = 0; s < kHourSeconds && ok; ++s)
    ok = std::fwrite(second.data(), 1, second.size(), file) == second.size();
  return std::fclose(file) == 0 && ok;
}

/* Starts the twolame command on the raw PCM file; its process id, or -1. */
pid_t StartTwolame(const fs::path &in, const fs::path &out) {
  const std::string model = std::to_string(PsychoModelForSpeed(kEncoderBestSpeed));
  std::vector<std::string> args = {"twolame", "--quiet", "-r",  "-s", "44100", "-N", "2", "-b",
                                   "128",     "-P",      model, "-m", "s",     "-d", in,  out};
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "twolame", nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  return pid;
}

/* CPU seconds of the finished child, or -1 when it failed. */
double WaitForChild(pid_t pid) {
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/* One hour of recording on the simulated platform: 0 when it went well. */
int32_t RecordSimulatedHour(const fs::path &stream) {
  setenv("QUINDEL_PLAYBACK", "null", 1);
  SimCaptureOptions opt;
  opt.sim.toneHz = kToneHz;
  opt.seconds = kHourSeconds;
  opt.playPcm = 1;
  opt.playPcmMethod = 1;
  opt.startPlayPcm = true;
  opt.series = SyncSeries::kDrop;
  MxSetStreamFile(0, stream.c_str());
  const SimCaptureResult r = SimRunCapture(opt);
  MxCloseStream(0);
  if (r.openResult != ERR_NONE || !r.stopped)
    return -1;
  return r.startResult != ERR_NONE ? r.startResult : r.status;
}

/* Keeps the calling thread, the threads it starts from now on and the
 * children it spawns on the processor it runs on; the old set afterwards. */
struct OneProcessor {
  cpu_set_t before;
  OneProcessor() {
    sched_getaffinity(0, sizeof before, &before);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof before, &before); }
};

void BM_SimulatedHourVersusTwolame(benchmark::State &state) {
  OneProcessor shared;
  char name[] = "/tmp/quindel-hour-XXXXXX";
  const fs::path dir = mkdtemp(name);
  const fs::path pcm = dir / "hour.raw", twolameOut = dir / "twolame.mp2",
                 stream = dir / "quindel.mp2";
  for (auto _ : state) {
    if (!WriteHourOfTone(pcm)) {
      state.SkipWithError("no room for the hour of PCM");
      break;
    }
    const pid_t twolame = StartTwolame(pcm, twolameOut);
    const double before = bench::ProcessCpuSeconds();
    const int32_t recorded = RecordSimulatedHour(stream);
    const double quindel = bench::ProcessCpuSeconds() - before;
    const double command = twolame > 0 ? WaitForChild(twolame) : -1;
    state.SetIterationTime(quindel);
    if (recorded != 0 || command <= 0) {
      state.SkipWithError(recorded != 0 ? "the simulated recording failed"
                                        : "the twolame command failed");
      break;
    }
    std::error_code ignored;
    const double streamBytes = static_cast<double>(fs::file_size(stream, ignored));
    const double twolameBytes = static_cast<double>(fs::file_size(twolameOut, ignored));
    state.counters["quindel_cpu_s_per_h"] = quindel;
    state.counters["twolame_cmd_cpu_s_per_h"] = command;
    state.counters["quindel_per_twolame"] = quindel / command;
    state.counters["stream_per_twolame_bytes"] = streamBytes / twolameBytes;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_SimulatedHourVersusTwolame)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();

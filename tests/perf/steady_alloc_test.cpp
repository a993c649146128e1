/*
 * steady_alloc_test.cpp - a running capture allocates nothing.
 *
 * A few minutes of simulated sound-card recording with every feature on: the
 * monitor (ring replay, or flush then direct play), the diagnostic log, the
 * dump file, start-up silent frames and lost-time silent frames (the first
 * buffer comes late), a drifting sample clock (insertions, drops and chunk
 * size changes), a coarse jittery tick counter, and the host's calls that a
 * capture meets (speed, sample count, monitor pause and restart). Every heap
 * allocation that the library's code makes between the end of the first
 * frame and the end of the last is counted, and there must be none.
 *
 * What is counted (alloc_counter.h): allocations made by the library's own
 * code and by the outside libraries it calls, on any thread; not those of
 * the simulated platform, whose bookkeeping (queues of a test double)
 * allocates as it likes. The outside libraries are the lean ones of the
 * simulated platform (an encoder that writes a fixed-size frame, a counting
 * multiplexer and playback library): the real encoder's libtwolame 0.4.0
 * takes and frees a small record in every encode, which no caller can
 * avoid, so the real encoder is not part of this count.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture_run.h"
#include "perf/alloc_counter.h"
#include "perf/frames.h"
#include "platform/platform.h"
#include "platform/sim/sim_control.h"
#include "quindel.h"
#include "sim_outside.h"

namespace {

namespace fs = std::filesystem;

constexpr double kCaptureSeconds = 240;

/* A host directory of its own, holding the silent frame for 128 kbit/s
 * (made beside the test executable), the log and the dump file. */
struct HostFolder {
  fs::path dir;
  HostFolder() {
    char name[] = "/tmp/quindel-alloc-XXXXXX";
    dir = mkdtemp(name);
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    fs::copy_file(exe.parent_path() / "mute128.mp2", dir / "mute128.mp2");
    SimSetModuleFileName((dir / "host").c_str());
  }
  ~HostFolder() {
    SimSetModuleFileName("");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

struct CaptureSeen {
  int32_t status = -1;
  bool stopped = false;
  frames::Window window;
  SimOutsideCounts outside;
  int32_t inserted = 0, dropped = 0, skippedMonitorFrames = 0;
  uintmax_t dumpBytes = 0, logBytes = 0;
};

/* The host's calls, each as library code on the test's thread. */
template <typename Call> auto Host(Call call) {
  alloc::LibraryScope library;
  return call();
}

CaptureSeen RecordWithEverythingOn(uint32_t playPcmMethod) {
  HostFolder host;
  alloc::Prepare();
  SimCaptureOptions opt;
  opt.sim.ppm = 450;
  opt.sim.granularityMs = 15.625;
  opt.sim.jitterMs = 40;
  opt.sim.seed = 7;
  opt.sim.toneHz = 1000;
  opt.sim.firstDeliveryMs = 1600; // 1000 ms later than allowed: 38 lost-time silent frames
  opt.playPcm = 1;
  opt.playPcmMethod = playPcmMethod;
  opt.dumpAudioData = 1;
  opt.adjustAudio = 1;
  const std::string dump = (host.dir / "dump.mp2").string();
  opt.bitRate = 128;
  opt.startDelayMs = 1280; // 48 start-up silent frames after a zero frame
  opt.dumpFile = dump.c_str();
  opt.series = SyncSeries::kDrop;
  opt.hostCall = [](const std::function<int32_t()> &call) { return Host(call); };
  opt.during = [] {
    SimRunFor(4000);
    Host([] {
      QUINDEL_StartPlayPCM();
      return 0;
    });
    for (int step = 0; step * 20 < kCaptureSeconds - 4; ++step) {
      SimRunFor(20000);
      Host([step] {
        (step % 2 ? QUINDEL_DecreaseSpeed : QUINDEL_IncreaseSpeed)(1);
        QUINDEL_IncreaseSampleCount(3);
        QUINDEL_DecreaseSampleCount(1);
        return step % 4 == 1 ? QUINDEL_PausePlayPCM() : QUINDEL_RestartPlayPCM();
      });
    }
  };
  SimResetOutsideCounts();
  frames::Reset();

  CaptureSeen seen;
  const SimCaptureResult run = SimRunCapture(opt);
  if (run.openResult != ERR_NONE)
    return seen;
  seen.stopped = run.stopped;
  seen.window = frames::Seen();
  seen.outside = SimGetOutsideCounts();
  seen.inserted = run.counters.insertedFrames;
  seen.dropped = run.counters.droppedFrames;
  seen.skippedMonitorFrames = run.counters.skippedMonitorFrames;
  seen.status = run.status;
  std::error_code ignored;
  seen.dumpBytes = fs::file_size(dump, ignored);
  seen.logBytes = fs::file_size(host.dir / "AudioErr.txt", ignored);
  return seen;
}

class SteadyStateAllocationTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SteadyStateAllocationTest, RecordingWithEveryFeatureOnAllocatesNothing) {
  const CaptureSeen seen = RecordWithEverythingOn(GetParam());
  ASSERT_TRUE(seen.stopped);
  EXPECT_EQ(seen.status, ERR_NONE);

  // Every feature was at work.
  const uint64_t minutesOfFrames = static_cast<uint64_t>(kCaptureSeconds * 44100 / 1152) - 40;
  EXPECT_GE(seen.window.frames, minutesOfFrames);
  EXPECT_GE(seen.outside.muxBuffers, seen.outside.encodedFrames + 48 + 38)
      << "start-up and lost-time silent frames";
  EXPECT_GT(seen.outside.playedFrames, minutesOfFrames / 2) << "the monitor played";
  EXPECT_GT(seen.inserted + seen.dropped, 0) << "the framer adjusted";
  EXPECT_GE(seen.dumpBytes, seen.outside.encodedFrames * 418);
  EXPECT_GT(seen.logBytes, 0u);

  EXPECT_EQ(seen.window.Allocations(), 0u)
      << alloc::Describe(seen.window.countedAtFirstEnd, seen.window.countedAtLastEnd);
}

INSTANTIATE_TEST_SUITE_P(MonitorMethods, SteadyStateAllocationTest, ::testing::Values(1u, 0u),
                         [](const auto &info) {
                           return info.param ? std::string("RingReplay")
                                             : std::string("FlushThenDirect");
                         });

/* Where the counter test's allocations go, so that the compiler cannot
 * leave them out. */
void *volatile gKeep;

void *Allocate(bool byNew) {
  void *p = byNew ? static_cast<void *>(new int(1)) : std::malloc(16);
  gKeep = p;
  return p;
}

void Release(void *p, bool byNew) {
  if (byNew)
    delete static_cast<int *>(p);
  else
    std::free(p);
}

/* Counted allocations made by one operator new and one malloc. */
uint64_t CountedFor(bool inLibrary, bool inPlatform) {
  const uint64_t before = alloc::Counted();
  std::optional<alloc::LibraryScope> library;
  std::optional<alloc::PlatformScope> platform;
  if (inLibrary)
    library.emplace();
  if (inPlatform)
    platform.emplace();
  void *a = Allocate(true), *b = Allocate(false);
  const uint64_t counted = alloc::Counted() - before;
  Release(a, true);
  Release(b, false);
  return counted;
}

/* The counter itself: what it counts and what it leaves out, so that a zero
 * above means something. */
TEST(AllocationCounterTest, CountsLibraryCodeButNotThePlatformNorTheTest) {
  alloc::Prepare();
  EXPECT_EQ(CountedFor(true, false), 2u);
  EXPECT_EQ(CountedFor(true, true), 0u);
  EXPECT_EQ(CountedFor(false, false), 0u);
}

TEST(AllocationCounterTest, AThreadStartedThroughThePlatformRunsLibraryCode) {
  alloc::Prepare();
  const uint64_t before = alloc::Counted();
  uint32_t id = 0;
  PlatHandle thread = PlatCreateThread(
      [](void *) -> uint32_t {
        Release(Allocate(true), true);
        return 0;
      },
      nullptr, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(PlatWaitForSingleObject(thread, 10000), PLAT_WAIT_OBJECT_0);
  PlatCloseHandle(thread);
  const uint64_t counted = alloc::Counted() - before;
  EXPECT_EQ(counted, 1u);
}

} // namespace

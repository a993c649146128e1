/*
 * soak_test.cpp - a long sound-card capture on the simulated platform with
 * everything a host and a machine do to it: the sound card's clock
 * wandering between -500 and +500 ppm, delivery jitter, Windows-like tick
 * steps, the monitor on and playing, and host threads calling in at random
 * moments (sample-count changes, speed changes, DyUpdataConfig, pause and
 * restart of the playback, QUINDEL_StartPlayPCM, QUINDEL_AudioLostData),
 * ending in a user stop.
 *
 * It checks, every virtual hour and at the end: the audio that leaves the
 * framer stays within the controller's bound of the wall clock; every
 * captured sample frame is accounted for (captured = encoded + held -
 * inserted + dropped); the process's heap does not grow; and the capture
 * ends with status 0 and the host's event.
 *
 * The length comes from QUINDEL_SOAK_HOURS (virtual hours, default 24):
 * ctest runs a day (a few hours under the sanitizers), `make soak` a week.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "capture_run.h"
#include "platform/platform.h"
#include "platform/sim/sim_control.h"
#include "quindel.h"

namespace {

constexpr double kPpmRange = 500; // the clock wanders within +-500 ppm
constexpr double kGranularityMs = 15.625;
constexpr double kJitterMs = 8;
constexpr int32_t kHostMaxSamples = 200; // largest sample-count change of a host
constexpr int kHostThreads = 3;
constexpr size_t kHeapSlackBytes = 256 * 1024;

/* The controller's bound (see tests/sim/capture_sync_test.cpp) at the
 * largest clock error, plus what a host's pending change may hold. */
double BoundMs() {
  const double p = kPpmRange * 1e-6;
  const double frames = 999 + 668160 * p / (1 + p) + 44.1 * (kGranularityMs + kJitterMs) +
                        23040 * p / (1 + p) + 2 + kHostMaxSamples;
  return frames / 44.1;
}

double Hours() {
  const char *text = std::getenv("QUINDEL_SOAK_HOURS");
  const double h = text ? std::atof(text) : 24;
  return h > 0 ? h : 24;
}

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

uint64_t Next(uint64_t &state) { // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/* One host thread: sleeps a random virtual time (up to a minute), then
 * makes one of the host's calls. Sample-count changes come in pairs that
 * cancel, a short while apart, so that the host does not move the audio
 * off the clock for good. */
struct HostThread {
  uint64_t rng;
  std::atomic<bool> *stop;
  uint64_t calls = 0;
};

uint32_t PLAT_CALLBACK HostLoop(void *arg) {
  auto *h = static_cast<HostThread *>(arg);
  while (!h->stop->load()) {
    PlatSleep(static_cast<uint32_t>(Next(h->rng) % 60000));
    if (h->stop->load())
      break;
    ++h->calls;
    switch (Next(h->rng) % 8) {
    case 0:
    case 1: {
      const int32_t n = static_cast<int32_t>(Next(h->rng) % kHostMaxSamples) + 1;
      const bool up = Next(h->rng) % 2;
      (up ? QUINDEL_IncreaseSampleCount : QUINDEL_DecreaseSampleCount)(n);
      PlatSleep(static_cast<uint32_t>(Next(h->rng) % 100));
      (up ? QUINDEL_DecreaseSampleCount : QUINDEL_IncreaseSampleCount)(n);
      break;
    }
    case 2:
      QUINDEL_IncreaseSpeed(static_cast<int32_t>(Next(h->rng) % 3));
      break;
    case 3:
      QUINDEL_DecreaseSpeed(static_cast<int32_t>(Next(h->rng) % 3));
      break;
    case 4: {
      DynamicConfig config{};
      config.hDevice = reinterpret_cast<QuindelHandle>(Next(h->rng) % 16 + 1);
      config.byMuxStream = static_cast<uint8_t>(Next(h->rng) % 4);
      QUINDEL_DyUpdataConfig(&config);
      break;
    }
    case 5:
      QUINDEL_PausePlayPCM();
      PlatSleep(static_cast<uint32_t>(Next(h->rng) % 5000));
      QUINDEL_RestartPlayPCM();
      break;
    case 6:
      QUINDEL_StartPlayPCM();
      break;
    case 7: {
      uint32_t lost = 0;
      QUINDEL_AudioLostData(&lost);
      break;
    }
    }
  }
  return 0;
}

TEST(Soak, AWanderingClockWithABusyHostLosesNothingAndHoldsItsBounds) {
  const double hours = Hours();
  SimConfig config;
  config.ppm = 0;
  config.ppmWander = kPpmRange;
  config.ppmWanderStepMs = 60000;
  config.ppmWanderMaxStep = 60;
  config.granularityMs = kGranularityMs;
  config.jitterMs = kJitterMs;
  config.seed = 20240607;
  SimCaptureOptions opt;
  opt.sim = config;
  opt.playPcm = 1;
  opt.playPcmMethod = 1;
  opt.adjustAudio = 1;
  opt.muxStream = 2;
  opt.series = SyncSeries::kDrop;

  std::atomic<bool> stop{false};
  std::vector<HostThread> hosts(kHostThreads);
  const double bound = BoundMs();
  size_t heapAfterFirstHour = 0;
  double minPpm = 0, maxPpm = 0;
  opt.during = [&] {
    std::vector<PlatHandle> threads;
    for (int i = 0; i < kHostThreads; ++i) {
      hosts[i].rng = config.seed + 1000 * (i + 1);
      hosts[i].stop = &stop;
      uint32_t id = 0;
      threads.push_back(PlatCreateThread(HostLoop, &hosts[i], &id));
      EXPECT_NE(threads.back(), nullptr);
    }

    const int wholeHours = static_cast<int>(std::ceil(hours));
    for (int hour = 1; hour <= wholeHours; ++hour) {
      const double ms = (hour <= hours ? 1.0 : hours - (hour - 1)) * 3600 * 1000;
      for (int minute = 0; minute < 60; ++minute) {
        SimRunFor(ms / 60);
        const double ppm = SimWavePpmAt(SimNowNs());
        minPpm = std::min(minPpm, ppm);
        maxPpm = std::max(maxPpm, ppm);
      }
      const SyncReport f = SyncMeterReport();
      EXPECT_LE(f.maxAbsMsInWindow, bound) << "hour " << hour;
      SyncMeterNewWindow();
      if (hour == 1)
        heapAfterFirstHour = HeapInUse();
      else
        EXPECT_LE(HeapInUse(), heapAfterFirstHour + kHeapSlackBytes) << "hour " << hour;
      std::printf("hour %3d: buffers %8llu, error %7.2f ms (max %6.2f), ppm %+7.1f, "
                  "inserted %lld, dropped %lld, heap %zu\n",
                  hour, static_cast<unsigned long long>(f.buffers), f.lastErrorMs,
                  f.maxAbsMsAfterFirstPeriod, SimWavePpmAt(SimNowNs()),
                  static_cast<long long>(f.insertedFrames), static_cast<long long>(f.droppedFrames),
                  HeapInUse());
      std::fflush(stdout);
    }

    stop.store(true);
    for (PlatHandle t : threads) {
      if (!t)
        continue;
      EXPECT_EQ(PlatWaitForSingleObject(t, 120000), PLAT_WAIT_OBJECT_0);
      PlatCloseHandle(t);
    }
  };
  const SimCaptureResult run = SimRunCapture(opt);
  ASSERT_EQ(run.openResult, ERR_NONE);
  ASSERT_EQ(run.startResult, ERR_NONE);
  EXPECT_EQ(run.stopResult, ERR_NONE);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, ERR_NONE);
  const SyncReport &f = run.sync;
  EXPECT_EQ(run.closeResult, ERR_NONE);

  const SimWaveStats wave = SimGetWaveStats();
  EXPECT_EQ(wave.lostFrames, 0u) << "the device always had a header";
  EXPECT_EQ(f.Unaccounted(), 0) << "captured " << f.capturedFrames << " encoded " << f.encodedFrames
                                << " held " << f.heldFrames << " inserted " << f.insertedFrames
                                << " dropped " << f.droppedFrames;
  EXPECT_LE(f.maxAbsMsAfterFirstPeriod, bound);
  EXPECT_NEAR(static_cast<double>(f.buffers), hours * 3600 * 44100 / 23040, hours * 3600 * 0.1);
  EXPECT_LT(minPpm, -kPpmRange / 4) << "the clock wandered";
  EXPECT_GT(maxPpm, kPpmRange / 4) << "the clock wandered";
  uint64_t calls = 0;
  for (const HostThread &h : hosts)
    calls += h.calls;
  EXPECT_GT(calls, static_cast<uint64_t>(hours * 60)) << "the host was busy";
  std::printf("%.1f virtual hours: %llu buffers, max error %.2f ms (bound %.2f), ppm %+.1f to "
              "%+.1f, %llu host calls\n",
              hours, static_cast<unsigned long long>(f.buffers), f.maxAbsMsAfterFirstPeriod, bound,
              minPpm, maxPpm, static_cast<unsigned long long>(calls));
}

} // namespace

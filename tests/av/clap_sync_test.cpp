/*
 * clap_sync_test.cpp - lip sync proven by a clapperboard: a simulated
 * recording of the clap device (a 1 kHz burst every 10 s, sampled by a
 * card whose clock is off) with the clap video (a white frame every 10 s)
 * into a program stream, decoded back; every burst's onset must fall on
 * its white frame. The start-up run of a start-up delay lies before the
 * moment recording started, and the silent frames for lost start-up time
 * stand for the time the card missed, so both keep the claps on their
 * frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "av/clap_run.h"
#include "host/host_test_support.h"

namespace {

void ExpectEveryClapWithin(const ClapRun &run, double seconds, double boundMs) {
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const size_t expected = static_cast<size_t>(seconds / 10) - 1; // 10 s .. the last whole one
  EXPECT_GE(run.file.whiteFrames.size(), expected);
  EXPECT_GE(run.file.burstOnsets.size(), expected);
  ASSERT_GE(run.claps.size(), expected);
  for (const Clap &c : run.claps)
    EXPECT_LE(std::fabs(c.OffsetMs()), boundMs) << "clap at " << c.videoSeconds << " s";
}

class ClapSyncIn : public ::testing::TestWithParam<const char *> {};

TEST_P(ClapSyncIn, AStartUpDelayKeepsTheClapsOnTheirFrames) {
  const std::string dir = ScratchDir(std::string("clap-delay-") + GetParam());
  const ClapRun run =
      RunClapRecording(dir + "/delay." + GetParam(), 0, 60, "", {"--start-delay", "1000"});
  ExpectEveryClapWithin(run, 60, ControllerBoundMs(0) + kHalfFrameMs);
  // The 38 silent frames and the zero frame went out before recording
  // started: had they been placed after it, every clap would be a second late.
  EXPECT_EQ(JsonNumber(run.json, "frames_startup"), 39);
  std::printf("start-up delay 1000 ms, .%s: %zu claps, largest offset %.1f ms\n", GetParam(),
              run.claps.size(), run.MaxAbsOffsetMs());
}

INSTANTIATE_TEST_SUITE_P(Containers, ClapSyncIn, ::testing::Values("mpg", "ts", "mkv"),
                         [](const auto &info) { return std::string(info.param); });

TEST(ClapSync, SilentFramesForLostStartUpTimeKeepTheClapsOnTheirFrames) {
  const std::string dir = ScratchDir("clap-lost");
  // The card takes its first sample 1.5 s after it was started.
  const ClapRun run = RunClapRecording(dir + "/lost.mpg", 0, 60, ",latency=1500", {});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GT(JsonNumber(run.json, "frames_silent").value_or(0), 50);
  // Without the silent frames every clap would come 1.5 s early. The
  // library covers only what exceeds 600 ms before the first buffer (which
  // takes 522 ms to fill), in whole frames of 26.1 ms: the claps may come
  // that much early, and no later than the bound allows.
  const double allowanceMs = 600 - 23040 / 44.1 + 1152 / 44.1;
  ASSERT_GE(run.claps.size(), 5u);
  for (const Clap &c : run.claps) {
    EXPECT_GE(c.OffsetMs(), -(allowanceMs + ControllerBoundMs(0) + kHalfFrameMs))
        << "clap at " << c.videoSeconds << " s";
    EXPECT_LE(c.OffsetMs(), ControllerBoundMs(0) + kHalfFrameMs)
        << "clap at " << c.videoSeconds << " s";
  }
  std::printf("start-up time lost 1500 ms: %zu claps, offset %.1f ms\n", run.claps.size(),
              run.claps.front().OffsetMs());
}

/* A card that starts late, by any amount up to 2.5 s: every clap within
 * 20 ms of its white frame. The whole silent frames beyond 600 ms and the
 * zero samples ahead of the first buffer together stand for exactly the
 * time before the card's first sample (its first buffer completes one
 * buffer time after that sample). Latencies around the 600 ms rule (78 ms:
 * the first buffer at 600 ms) and a frame's worth on either side. */
TEST(ClapSync, ALateStartKeepsEveryClapWithinTwentyMilliseconds) {
  for (int latencyMs : {0, 30, 78, 79, 105, 600, 1000, 1500, 2500}) {
    const std::string dir = ScratchDir("clap-late-" + std::to_string(latencyMs));
    const ClapRun run =
        RunClapRecording(dir + "/late.mpg", 0, 31, ",latency=" + std::to_string(latencyMs), {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_GE(run.claps.size(), 2u) << latencyMs << " ms";
    for (const Clap &c : run.claps)
      EXPECT_LE(std::fabs(c.OffsetMs()), 20.0)
          << "latency " << latencyMs << " ms, clap at " << c.videoSeconds << " s";
    std::printf("card %4d ms late: %zu claps, largest offset %.1f ms\n", latencyMs,
                run.claps.size(), run.MaxAbsOffsetMs());
  }
}

} // namespace

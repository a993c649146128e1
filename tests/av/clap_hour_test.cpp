/*
 * clap_hour_test.cpp - a simulated hour of clapperboard recording with the
 * card's clock 1000 ppm fast and 1000 ppm slow: with drift control on,
 * every clap's audio-to-video offset stays within the controller's bound
 * plus half a video frame; with AdjustAudio 0 the multiplexer, trusting
 * the sample count, shows the drift: 3.6 s by the end of the hour.
 * Label "avhour" (skipped by the sanitizer runs).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "av/clap_run.h"
#include "host/host_test_support.h"

namespace {

constexpr double kHour = 3600;

struct HourCase {
  const char *name;
  int ppm;
};

class ClapHour : public ::testing::TestWithParam<HourCase> {};

TEST_P(ClapHour, EveryClapStaysWithinTheBoundWithDriftControl) {
  const HourCase c = GetParam();
  const std::string dir = ScratchDir(std::string("clap-hour-") + c.name);
  const ClapRun run =
      RunClapRecording(dir + "/hour.mpg", c.ppm, kHour, "", {"--set", "MinAudioSpeed=1"});
  const double bound = ControllerBoundMs(c.ppm) + kHalfFrameMs;
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_GE(run.claps.size(), 358u);
  for (const Clap &clap : run.claps)
    EXPECT_LE(std::fabs(clap.OffsetMs()), bound) << "clap at " << clap.videoSeconds << " s";
  std::printf("%+d ppm: %zu claps, largest offset %.1f ms (bound %.1f ms)\n", c.ppm,
              run.claps.size(), run.MaxAbsOffsetMs(), bound);
}

INSTANTIATE_TEST_SUITE_P(Clocks, ClapHour,
                         ::testing::Values(HourCase{"fast", 1000}, HourCase{"slow", -1000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ClapHourWithoutDriftControl, TheOffsetGrowsWithTheCardsClock) {
  const std::string dir = ScratchDir("clap-hour-off");
  const ClapRun run = RunClapRecording(dir + "/hour.mpg", 1000, kHour, "",
                                       {"--set", "MinAudioSpeed=1", "--set", "AdjustAudio=0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_GE(run.claps.size(), 358u);
  // Each clap comes late by the card's surplus: 1000 ppm of its time.
  for (const Clap &clap : run.claps)
    EXPECT_NEAR(clap.OffsetMs(), clap.videoSeconds * 1.0, ControllerBoundMs(0) + kHalfFrameMs)
        << "clap at " << clap.videoSeconds << " s";
  EXPECT_GT(run.claps.back().OffsetMs(), 3500);
  EXPECT_GT(run.MaxAbsOffsetMs(), ControllerBoundMs(1000) + kHalfFrameMs);
  std::printf("AdjustAudio 0, +1000 ppm: last clap %.1f ms late\n", run.claps.back().OffsetMs());
}

} // namespace

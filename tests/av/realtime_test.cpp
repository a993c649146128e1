/*
 * realtime_test.cpp - a 20 s real-time capture of the tone with the test
 * picture into each container: ffprobe reads it without a word on its
 * error level and finds both streams; ffmpeg decodes it through, silent
 * too.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "av/av_file.h"
#include "host/host_test_support.h"

namespace {

class RealTimeContainer : public ::testing::TestWithParam<const char *> {};

TEST_P(RealTimeContainer, TwentySecondsWithTheTestPicturePlayThrough) {
  const std::string path = ScratchDir(std::string("realtime-") + GetParam()) + "/rt." + GetParam();
  const CommandResult run = RunCommand({QUINDEL_CAPTURE, "--device", "tone:1000", "--video",
                                        "testsrc", "--seconds", "20", "-o", path, "--json", "-q"},
                                       120000);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GE(JsonNumber(run.out, "video_frames_written").value_or(0), 20 * 25 - 5);

  const CommandResult probe = RunCommand({QUINDEL_FFPROBE, "-v", "error", "-show_entries",
                                          "stream=codec_type", "-of", "csv=p=0", path});
  EXPECT_EQ(probe.exitCode, 0);
  EXPECT_EQ(probe.err, "");
  EXPECT_NE(probe.out.find("audio"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("video"), std::string::npos) << probe.out;

  const CommandResult play =
      RunCommand({QUINDEL_FFMPEG, "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
  EXPECT_EQ(play.exitCode, 0) << play.err;
  EXPECT_EQ(play.err, "") << "ffmpeg decodes it without a word on its error level";

  const AvFile file = ReadAvFile(path, true);
  EXPECT_NEAR(file.videoFrameSeconds.size(), 500.0, 10);
  ASSERT_FALSE(file.audioPacketSeconds.empty());
  EXPECT_NEAR(file.audioPacketSeconds.back() - file.audioPacketSeconds.front(), 20, 1);
}

TEST(Camera, WithoutOneTheCommandSaysSoBeforeRecording) {
  const std::string path = ScratchDir("camera") + "/take.mkv";
  const CommandResult run = RunCommand({QUINDEL_CAPTURE, "--device", "tone", "--video",
                                        "v4l2:/dev/no-such-camera", "-o", path, "--seconds", "5"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no camera at /dev/no-such-camera"), std::string::npos) << run.err;
}

/* The clapperboard at real time, its card starting late by 0 to 2500 ms:
 * on the wall clock, as on the simulated one, every clap's sound within
 * 20 ms of its white frame. */
TEST(RealTimeClap, ALateCardKeepsEveryClapWithinTwentyMilliseconds) {
  for (int latencyMs : {0, 1000, 2500}) {
    const std::string path = ScratchDir("realtime-clap-" + std::to_string(latencyMs)) + "/clap.mpg";
    const CommandResult run =
        RunCommand({QUINDEL_CAPTURE, "--device",
                    "clap:every=2,latency=" + std::to_string(latencyMs), "--video", "clap:every=2",
                    "--video-size", "32x32", "--seconds", "7", "-o", path, "--json", "-q"},
                   120000);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Clap> claps = PairClaps(ReadAvFile(path, true), 2);
    ASSERT_GE(claps.size(), 2u) << latencyMs << " ms";
    for (const Clap &c : claps)
      EXPECT_LE(std::fabs(c.OffsetMs()), 20.0)
          << "latency " << latencyMs << " ms, clap at " << c.videoSeconds << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, RealTimeContainer, ::testing::Values("mpg", "ts", "mkv"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace

/*
 * realtime_test.cpp - a 20 s real-time capture of the tone with the test
 * picture into each container: ffprobe reads it without a word on its
 * error level and finds both streams; ffmpeg decodes it through, silent
 * too.
 */
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Containers, RealTimeContainer, ::testing::Values("mpg", "ts", "mkv"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace

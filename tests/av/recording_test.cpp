/*
 * recording_test.cpp - what a user's recording with video survives, the
 * command run as a user runs it: killed with SIGKILL, a disk that fills,
 * a start that fails; the names it writes; libav's own messages; and at
 * 1920x1080, 60 frames a second, the pictures it says it dropped are the
 * gaps in the file. Every file is judged with ffmpeg and libavformat.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "av/av_file.h"
#include "host/host_test_support.h"

namespace {

constexpr double kFrameSeconds = 1152 / 44100.0;

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

CommandResult Play(const std::string &path) {
  return RunCommand({QUINDEL_FFMPEG, "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
}

/* The seconds of sound and of pictures the file holds from its start. */
struct Held {
  double audio = 0, video = 0;
};
Held HeldIn(const AvFile &file, double frameSeconds) {
  Held h;
  if (file.audioPacketSeconds.empty())
    return h;
  const double start = file.audioPacketSeconds.front();
  h.audio = file.audioPacketSeconds.back() + kFrameSeconds - start;
  if (!file.videoFrameSeconds.empty())
    h.video = file.videoFrameSeconds.back() + frameSeconds - start;
  return h;
}

class Container : public ::testing::TestWithParam<const char *> {};

/* A real-time recording with the test picture, killed without a word after
 * seven seconds: ffmpeg plays it through, and it holds the sound and the
 * pictures up to about a second before the kill (less the start, about
 * half a second, and the sound card's buffer being filled, 0.52 s). */
TEST_P(Container, ARecordingKilledWithSigkillPlaysAndLosesAboutASecond) {
  const std::string dir = ScratchDir(std::string("kill-") + GetParam());
  const std::string path = dir + "/killed." + GetParam();
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = SpawnCommand({QUINDEL_CAPTURE, "--device", "tone:1000", "--video", "testsrc",
                                  "--seconds", "60", "-o", path, "-q"},
                                 dir + "/out.txt", dir + "/err.txt");
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_until(started + std::chrono::seconds(7));
  kill(pid, SIGKILL);
  WaitCommand(pid, 10000);

  const CommandResult play = Play(path);
  EXPECT_EQ(play.exitCode, 0) << play.err;
  const AvFile file = ReadAvFile(path, true);
  ASSERT_TRUE(file.opened);
  const Held held = HeldIn(file, 0.04);
  EXPECT_GE(held.audio, 7 - 0.6 - 0.52 - 1.1) << ReadFile(dir + "/err.txt");
  EXPECT_GE(held.video, 7 - 0.6 - 0.52 - 1.1);
}

/* A disk that fills during the recording (a tmpfs of 400 kB, in a mount
 * namespace of the test's own): the capture stops with 61 and the file
 * system's own words, and what fit plays in ffmpeg. */
TEST_P(Container, AFullDiskStopsWithItsOwnWordsAndWhatFitPlays) {
  const std::string dir = ScratchDir(std::string("full-") + GetParam());
  const std::string disk = dir + "/disk", kept = dir + "/kept." + GetParam();
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  const std::string file = disk + "/full." + GetParam();
  const std::string script = "mount -t tmpfs -o size=400k none '" + disk + "' || exit 99; '" +
                             QUINDEL_CAPTURE +
                             "' --simulate --device clap --video testsrc --seconds 60 -o '" + file +
                             "' --json -q; code=$?; cp '" + file + "' '" + kept + "'; exit $code";
  const CommandResult r = RunCommand({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script}, 120000);
  if (r.exitCode == 99 || r.exitCode == -1 || r.err.find("unshare:") != std::string::npos)
    GTEST_SKIP() << "no mount namespace for a small disk here: " << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(JsonNumber(r.out, "status"), 61) << r.out;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(status 61"), std::string::npos) << r.err;

  const CommandResult play = Play(kept);
  EXPECT_EQ(play.exitCode, 0) << play.err;
  const AvFile what = ReadAvFile(kept, true);
  ASSERT_TRUE(what.opened);
  EXPECT_GT(HeldIn(what, 0.04).audio, 1.0);
  EXPECT_FALSE(what.videoFrameSeconds.empty());
}

/* A start that fails (no such sound device, no camera) leaves no file: a
 * container's header alone plays nowhere. */
TEST_P(Container, AFailedStartLeavesNoFile) {
  const std::string dir = ScratchDir(std::string("failed-start-") + GetParam());
  const std::string noDevice = dir + "/no-device." + GetParam();
  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--device", "alsa:no-such-device", "--video",
                                      "testsrc", "--seconds", "2", "-o", noDevice});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(Exists(noDevice));
  const std::string noCamera = dir + "/no-camera." + GetParam();
  const CommandResult c =
      RunCommand({QUINDEL_CAPTURE, "--device", "tone", "--video", "v4l2:/dev/no-such-camera",
                  "--seconds", "2", "-o", noCamera});
  EXPECT_EQ(c.exitCode, 1) << c.err;
  EXPECT_FALSE(Exists(noCamera));
}

/* A container's name without --video: that container, with the sound
 * alone. */
TEST_P(Container, ANameWithoutVideoGivesTheContainerWithTheSoundAlone) {
  const std::string path =
      ScratchDir(std::string("audio-alone-") + GetParam()) + "/a." + GetParam();
  const CommandResult r = RunCommand(
      {QUINDEL_CAPTURE, "--simulate", "--device", "tone", "--seconds", "5", "-o", path, "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const CommandResult play = Play(path);
  EXPECT_EQ(play.exitCode, 0) << play.err;
  const AvFile file = ReadAvFile(path, false);
  ASSERT_TRUE(file.opened);
  EXPECT_EQ(file.audioStreams, 1);
  EXPECT_EQ(file.videoStreams, 0);
  EXPECT_NEAR(HeldIn(file, 0).audio, 5, 0.6);
}

INSTANTIATE_TEST_SUITE_P(Containers, Container, ::testing::Values("mpg", "ts", "mkv", "mp4"),
                         [](const auto &info) { return std::string(info.param); });

/* The example host names its output only through QUINDEL_MUX_OUTPUT and
 * never closes the stream: its Matroska file is whole all the same, index
 * and duration and all (finished as the process exits). In a sanitizer
 * build the leak checker is told of what libavformat's own libraries keep
 * at exit (libsrt), which is theirs and no leak of the host's; other
 * builds ignore LSAN_OPTIONS. */
TEST(Exit, AHostThatNeverClosesTheStreamLeavesAWholeFile) {
  const std::string dir = ScratchDir("minimal-host");
  const std::string path = dir + "/host.mkv";
  const std::string outsideLeaks = dir + "/outside-leaks.supp";
  std::ofstream(outsideLeaks) << "leak:libsrt\n";
  const CommandResult r = RunCommand(
      {"/usr/bin/env", "QUINDEL_MUX_OUTPUT=" + path, "QUINDEL_WAVEIN=tone:1000",
       "QUINDEL_PLAYBACK=null", "QUINDEL_REGISTRY=/nonexistent.reg",
       "LSAN_OPTIONS=suppressions=" + outsideLeaks, QUINDEL_MINIMAL_HOST, "2", dir + "/dump.mp2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const CommandResult probe = RunCommand(
      {QUINDEL_FFPROBE, "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_GT(std::atof(probe.out.c_str()), 1.0) << probe.out; // not "N/A"
  const CommandResult play = Play(path);
  EXPECT_EQ(play.exitCode, 0) << play.err;
  EXPECT_EQ(play.err, "");
}

TEST(Names, AnMp4NameWithoutVideoIsAnMp4) {
  const std::string path = ScratchDir("mp4-name") + "/plain.mp4";
  const CommandResult r = RunCommand(
      {QUINDEL_CAPTURE, "--simulate", "--device", "tone", "--seconds", "3", "-o", path, "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const AvFile file = ReadAvFile(path, false);
  EXPECT_EQ(file.format, "mov,mp4,m4a,3gp,3g2,mj2");
}

/* libav's own lines come as the command's, without libav's addresses, and
 * -q leaves them out (the command's own failure is still said). */
TEST(Messages, LibavSpeaksThroughTheCommandAndMinds_q) {
  const std::string dir = ScratchDir("libav-messages");
  const std::vector<std::string> run = {
      QUINDEL_CAPTURE,  "--device", "tone", "--video", "v4l2:/dev/no-such-camera", "-o",
      dir + "/take.mkv"};
  const CommandResult loud = RunCommand(run);
  EXPECT_EQ(loud.exitCode, 1);
  EXPECT_NE(loud.err.find("quindel-capture: video4linux2,v4l2: Cannot open video device"),
            std::string::npos)
      << loud.err;
  EXPECT_EQ(loud.err.find(" @ 0x"), std::string::npos) << loud.err;
  std::vector<std::string> quietRun = run;
  quietRun.push_back("-q");
  const CommandResult quiet = RunCommand(quietRun);
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.err.find("Cannot open video device"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("no camera at /dev/no-such-camera"), std::string::npos) << quiet.err;
}

class FullHd : public ::testing::TestWithParam<const char *> {};

/* 1920x1080 at 60 frames a second in real time: whatever the machine
 * loses, the summary's dropped pictures are the slots the file's video
 * leaves empty, from recording's start to its last picture. */
TEST_P(FullHd, TheDroppedPicturesAreTheGapsInTheFile) {
  const std::string path = ScratchDir(std::string("hd-") + GetParam()) + "/hd." + GetParam();
  const CommandResult r =
      RunCommand({QUINDEL_CAPTURE, "--device", "tone:1000", "--video", "testsrc", "--video-size",
                  "1920x1080", "--fps", "60", "--seconds", "5", "-o", path, "--json", "-q"},
                 120000);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const double dropped = JsonNumber(r.out, "video_frames_dropped").value_or(-1);
  const double written = JsonNumber(r.out, "video_frames_written").value_or(-1);
  const double startup = JsonNumber(r.out, "frames_startup").value_or(0);
  const AvFile file = ReadAvFile(path, true);
  ASSERT_TRUE(file.opened);
  const std::vector<double> &t = file.videoFrameSeconds;
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(static_cast<double>(t.size()), written);
  // Recording started after the frames taken before it; the slots from
  // there to the first picture, and those between pictures.
  const double start = file.audioPacketSeconds.front() + startup * kFrameSeconds;
  int64_t gaps = std::llround((t.front() - start) * 60);
  for (size_t i = 1; i < t.size(); ++i)
    gaps += std::llround((t[i] - t[i - 1]) * 60) - 1;
  EXPECT_EQ(static_cast<double>(gaps), dropped) << "written " << written;
  RecordProperty("dropped", std::to_string(dropped));
}

INSTANTIATE_TEST_SUITE_P(Containers, FullHd, ::testing::Values("mpg", "mkv"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace

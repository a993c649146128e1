/*
 * container_test.cpp - the multiplexer's container output: the file's
 * name chooses the container; the audio goes in as it came (the same
 * bytes, frame for frame) stamped by its count, the pictures at their
 * capture times after the moment recording started; a write that fails is
 * a refusal. Every file is read back with libavformat.
 *
 * The library's streams live as long as the process: every test uses
 * stream numbers of its own.
 */
#include <gtest/gtest.h>
#include <twolame.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "av/av_file.h"
#include "extern/mux.h"
#include "host/host_test_support.h"
#include "quindel_mux.h"

namespace {

constexpr double kFrameSeconds = 1152 / 44100.0;

/* n Layer II frames of a 440 Hz tone at 128 kbit/s, each its own bytes. */
std::vector<std::vector<uint8_t>> ToneFrames(int n) {
  twolame_options *t = twolame_init();
  twolame_set_num_channels(t, 2);
  twolame_set_in_samplerate(t, 44100);
  twolame_set_out_samplerate(t, 44100);
  twolame_set_bitrate(t, 128);
  twolame_init_params(t);
  std::vector<std::vector<uint8_t>> frames;
  std::vector<short> pcm(2304);
  long sample = 0;
  while (static_cast<int>(frames.size()) < n) {
    for (size_t i = 0; i < 1152; ++i, ++sample)
      pcm[2 * i] = pcm[2 * i + 1] =
          static_cast<short>(8000 * std::sin(2 * M_PI * 440 * sample / 44100.0));
    std::vector<uint8_t> out(4096);
    const int bytes = twolame_encode_buffer_interleaved(t, pcm.data(), 1152, out.data(), 4096);
    if (bytes > 0) {
      out.resize(static_cast<size_t>(bytes));
      frames.push_back(out);
    }
  }
  twolame_close(&t);
  return frames;
}

MxMessage AddFrame(unsigned char stream, const std::vector<uint8_t> &bytes) {
  MxBuffer b{};
  b.dwOne = 1;
  b.dwBytes = static_cast<uint32_t>(bytes.size());
  b.pData = bytes.data();
  return MxAddBuffer(stream, &b);
}

/* A grey picture of 64 x 48 captured at us. */
struct Grey {
  std::vector<uint8_t> y = std::vector<uint8_t>(64 * 48, 100);
  std::vector<uint8_t> c = std::vector<uint8_t>(32 * 24, 128);
  /* Makes the picture noise of its own, as busy as a camera's (the program
   * stream's muxer writes a pack once it has 2 KB of each stream). */
  void Stir(uint32_t seed) {
    for (uint8_t &v : y)
      v = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  }
  MxVideoFrame At(int64_t us) const {
    MxVideoFrame f{};
    f.planes[0] = y.data();
    f.planes[1] = f.planes[2] = c.data();
    f.strides[0] = 64;
    f.strides[1] = f.strides[2] = 32;
    f.captureUs = us;
    return f;
  }
};

/* Hands a stream audioSeconds of the tone and pictures on the grid of
 * fps / den from recording's start (at 0), in the order of their times as
 * a capture delivers them; the pictures of the slots in skip are never
 * taken, and the pictures go on to videoSeconds. */
void Feed(unsigned char stream, double audioSeconds, double videoSeconds, uint32_t fps,
          uint32_t den, const std::set<int64_t> &skip = {}, bool busy = false) {
  static const auto tone = ToneFrames(64);
  Grey grey;
  const double frameSeconds = static_cast<double>(den) / fps;
  int64_t k = 0, n = 0;
  for (;;) {
    const double audioAt = k * kFrameSeconds, videoAt = n * frameSeconds;
    const bool audioDue = audioAt + kFrameSeconds <= audioSeconds + 1e-9;
    const bool videoDue = videoAt < videoSeconds - 1e-9;
    if (!audioDue && !videoDue)
      return;
    if (audioDue && (!videoDue || audioAt <= videoAt)) {
      ASSERT_EQ(AddFrame(stream, tone[k++ % tone.size()]), MX_OK) << "audio frame " << k;
    } else {
      if (!skip.count(n)) {
        // Captured a little after its slot's time, as a camera's are.
        if (busy)
          grey.Stir(static_cast<uint32_t>(n));
        const MxVideoFrame f = grey.At(std::llround(videoAt * 1e6) + 2000);
        ASSERT_EQ(MxAddVideoFrame(stream, &f), MX_OK) << "picture " << n;
      }
      ++n;
    }
  }
}

/* The slots between the file's pictures that none of them fills. */
int64_t GapsIn(const std::vector<double> &times, double frameSeconds) {
  int64_t gaps = 0;
  for (size_t i = 1; i < times.size(); ++i)
    gaps += std::llround((times[i] - times[i - 1]) / frameSeconds) - 1;
  return gaps;
}

std::vector<uint8_t> Bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct NameCase {
  const char *file;
  const char *format; // libavformat's name when read back; null: the plain stream
  const char *videoCodec;
  // MP4 names MPEG-1 audio of every layer alike, and libavformat reads it
  // as mp3 (the bytes are the Layer II frames as they came).
  const char *audioCodec = "mp2";
};

class ContainerChoice : public ::testing::TestWithParam<NameCase> {};

TEST_P(ContainerChoice, TheNameChoosesTheContainerAndTheAudioGoesInAsItCame) {
  static unsigned char nextStream = 10;
  const unsigned char stream = nextStream++;
  const NameCase c = GetParam();
  const std::string path = ScratchDir("container") + "/" + c.file;
  // The audio outlasts the pictures (the video ends with the sound).
  const auto frames = ToneFrames(90);
  constexpr int kStartUp = 5; // frames taken before recording started
  constexpr int64_t kStartUs = 7000000;
  const MxVideoFormat format{64, 48, 25};
  ASSERT_EQ(MxSetStreamFile(stream, path.c_str()), MX_OK);
  ASSERT_EQ(MxSetStreamVideo(stream, &format), c.format ? MX_OK : MX_ERR_NO_CONTAINER);

  Grey grey;
  for (int k = 0; k < 90; ++k) {
    if (k == kStartUp) {
      EXPECT_EQ(MxSetRecordingStart(stream, kStartUs), c.format ? MX_OK : MX_ERR_NO_CONTAINER);
    }
    ASSERT_EQ(AddFrame(stream, frames[k]), MX_OK);
    if (c.format && k >= kStartUp && k < 60) {
      const MxVideoFrame f = grey.At(kStartUs + (k - kStartUp) * 40000 + 1000);
      ASSERT_EQ(MxAddVideoFrame(stream, &f), MX_OK);
    }
  }
  ASSERT_EQ(MxCloseStream(stream), MX_OK);

  if (!c.format) {
    std::vector<uint8_t> all;
    for (const auto &f : frames)
      all.insert(all.end(), f.begin(), f.end());
    EXPECT_EQ(Bytes(path), all);
    return;
  }
  const AvFile file = ReadAvFile(path, true);
  ASSERT_TRUE(file.opened);
  EXPECT_EQ(file.format, c.format);
  EXPECT_EQ(file.audioCodec, c.audioCodec);
  EXPECT_EQ(file.videoCodec, c.videoCodec);
  // Copied, never encoded again: the same frames, one packet each.
  ASSERT_EQ(file.audioPackets.size(), frames.size());
  for (size_t k = 0; k < frames.size(); ++k)
    EXPECT_EQ(file.audioPackets[k], frames[k]) << "frame " << k;
  // Stamped by the count: frame k at k x 1152 / 44100 s after the first.
  for (size_t k = 0; k < frames.size(); ++k)
    EXPECT_NEAR(file.audioPacketSeconds[k] - file.audioPacketSeconds[0], k * kFrameSeconds, 0.001)
        << "frame " << k;
  // Each packet lasts one frame as a reader sees it (Matroska in whole
  // milliseconds): the three containers store no audio packet duration of
  // their own, so a reader takes it from the frame, and it must agree with
  // the stamps' spacing.
  ASSERT_EQ(file.audioPacketDurations.size(), frames.size());
  for (size_t k = 0; k < frames.size(); ++k)
    EXPECT_NEAR(file.audioPacketDurations[k], kFrameSeconds, 0.001) << "frame " << k;
  // Picture n at n / 25 s after recording started, which came after the
  // start-up run's five frames.
  ASSERT_EQ(file.videoFrameSeconds.size(), 55u);
  for (size_t n = 0; n < file.videoFrameSeconds.size(); ++n)
    EXPECT_NEAR(file.videoFrameSeconds[n] - file.audioPacketSeconds[0],
                kStartUp * kFrameSeconds + n * 0.04, 0.0015)
        << "picture " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ContainerChoice,
    ::testing::Values(NameCase{"a.mpg", "mpeg", "mpeg2video"},
                      NameCase{"b.ts", "mpegts", "mpeg2video"},
                      NameCase{"c.mkv", "matroska,webm", "h264"},
                      NameCase{"D.MPG", "mpeg", "mpeg2video"},
                      NameCase{"h.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "mp3"},
                      NameCase{"e.mp2", nullptr, nullptr}, NameCase{"f.mkv.mp2", nullptr, nullptr},
                      NameCase{"g", nullptr, nullptr}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST(ContainerVideo, PicturesBeforeTheStartOrOnAFilledSlotAreDiscardedAndCounted) {
  const unsigned char stream = 40;
  const std::string path = ScratchDir("container-drop") + "/drop.ts";
  const auto frames = ToneFrames(4);
  const MxVideoFormat format{64, 48, 25};
  ASSERT_EQ(MxSetStreamFile(stream, path.c_str()), MX_OK);
  ASSERT_EQ(MxSetStreamVideo(stream, &format), MX_OK);
  Grey grey;
  MxVideoFrame f = grey.At(0);
  EXPECT_EQ(MxAddVideoFrame(stream, &f), MX_DROPPED); // no start yet
  ASSERT_EQ(MxSetRecordingStart(stream, 1000000), MX_OK);
  f = grey.At(999999);
  EXPECT_EQ(MxAddVideoFrame(stream, &f), MX_DROPPED); // before it
  f = grey.At(1000000);
  EXPECT_EQ(MxAddVideoFrame(stream, &f), MX_OK);
  f = grey.At(1010000);
  EXPECT_EQ(MxAddVideoFrame(stream, &f), MX_DROPPED); // the same slot of the 40 ms grid
  f = grey.At(1030000);
  EXPECT_EQ(MxAddVideoFrame(stream, &f), MX_OK); // rounds to the next
  for (const auto &frame : frames)
    ASSERT_EQ(AddFrame(stream, frame), MX_OK);
  MxVideoCounts counts{};
  EXPECT_EQ(MxGetVideoCounts(stream, &counts), MX_OK);
  EXPECT_EQ(counts.written, 2u);
  EXPECT_EQ(counts.discarded, 3u);
  EXPECT_EQ(counts.dropped, 0u); // slots 0 and 1 both filled: no gap
  EXPECT_EQ(MxCloseStream(stream), MX_OK);
}

/* The capture library's worker hands in audio while the host's thread
 * hands in pictures: neither waits for the other's encoder, and everything
 * lands in order. */
TEST(ContainerVideo, AudioAndPicturesFromTwoThreadsAllLandInOrder) {
  const unsigned char stream = 43;
  const std::string path = ScratchDir("container-threads") + "/threads.ts";
  const auto frames = ToneFrames(480); // 12.5 s: the 300 pictures' 12 s, and more
  const MxVideoFormat format{64, 48, 25};
  ASSERT_EQ(MxSetStreamFile(stream, path.c_str()), MX_OK);
  ASSERT_EQ(MxSetStreamVideo(stream, &format), MX_OK);
  ASSERT_EQ(MxSetRecordingStart(stream, 0), MX_OK);
  std::atomic<int> audioRefused{0}, picturesRefused{0};
  std::thread audio([&] {
    for (const auto &f : frames)
      audioRefused += AddFrame(stream, f) != MX_OK;
  });
  std::thread video([&] {
    Grey grey;
    for (int n = 0; n < 300; ++n) {
      const MxVideoFrame f = grey.At(n * 40000);
      picturesRefused += MxAddVideoFrame(stream, &f) != MX_OK;
    }
  });
  audio.join();
  video.join();
  EXPECT_EQ(audioRefused, 0);
  EXPECT_EQ(picturesRefused, 0);
  ASSERT_EQ(MxCloseStream(stream), MX_OK);
  const AvFile file = ReadAvFile(path, true);
  ASSERT_EQ(file.audioPackets.size(), frames.size());
  for (size_t k = 0; k < frames.size(); ++k)
    EXPECT_EQ(file.audioPackets[k], frames[k]) << "frame " << k;
  EXPECT_EQ(file.videoFrameSeconds.size(), 300u);
}

TEST(ContainerVideo, TheContainerRefusesVideoItCannotCarry) {
  const unsigned char stream = 41;
  const std::string dir = ScratchDir("container-refuse");
  const MxVideoFormat ntsc{64, 48, 29}; // no MPEG-2 frame rate
  const MxVideoFormat odd{63, 48, 25};
  const MxVideoFormat good{64, 48, 25};
  ASSERT_EQ(MxSetStreamFile(stream, (dir + "/v.mpg").c_str()), MX_OK);
  EXPECT_EQ(MxSetStreamVideo(stream, &ntsc), MX_ERR_VIDEO);
  EXPECT_EQ(MxSetStreamVideo(stream, &odd), MX_ERR_VIDEO);
  ASSERT_EQ(AddFrame(stream, ToneFrames(1)[0]), MX_OK);
  EXPECT_EQ(MxSetStreamVideo(stream, &good), MX_ERR_VIDEO); // the header is out
  ASSERT_EQ(MxSetStreamFile(stream, (dir + "/v.mkv").c_str()), MX_OK);
  EXPECT_EQ(MxSetStreamVideo(stream, &ntsc), MX_OK); // Matroska takes any rate
  EXPECT_EQ(MxCloseStream(stream), MX_OK);
}

struct GridCase {
  const char *file;
  uint32_t fps, den;
};

class ContainerGrid : public ::testing::TestWithParam<GridCase> {};

/* Pictures on the grid of the frame rate, some slots left empty, and the
 * pictures running on a second past the sound: the count of dropped
 * pictures is the gaps the file's video has, the pictures lie on the
 * grid, and the video ends with the last audio frame. */
TEST_P(ContainerGrid, EveryEmptySlotIsCountedAndTheVideoEndsWithTheSound) {
  static unsigned char nextStream = 60;
  const unsigned char stream = nextStream++;
  const GridCase c = GetParam();
  const std::string path = ScratchDir("container-grid") + "/" + c.file;
  const MxVideoFormat format{64, 48, c.fps, c.den};
  const double frameSeconds = static_cast<double>(c.den) / c.fps;
  ASSERT_EQ(MxSetStreamFile(stream, path.c_str()), MX_OK);
  ASSERT_EQ(MxSetStreamVideo(stream, &format), MX_OK);
  ASSERT_EQ(MxSetRecordingStart(stream, 0), MX_OK);
  constexpr double kAudioSeconds = 96 * kFrameSeconds; // 2.51 s
  // Empty slots in the file, and one in the pictures after the sound.
  const std::set<int64_t> inFile{3, 4, 10, 17, 18, 19, 40};
  std::set<int64_t> skip = inFile;
  skip.insert(std::llround(std::ceil(kAudioSeconds / frameSeconds)) + 5);
  Feed(stream, kAudioSeconds, kAudioSeconds + 1, c.fps, c.den, skip);
  MxVideoCounts counts{};
  ASSERT_EQ(MxGetVideoCounts(stream, &counts), MX_OK);
  EXPECT_EQ(counts.dropped, skip.size()); // each when a later picture came
  EXPECT_EQ(counts.discarded, 0u);
  ASSERT_EQ(MxCloseStream(stream), MX_OK);
  // The pictures after the sound's end are left out, and the slot among
  // them is no gap of the file.
  MxVideoCounts closed{};
  MxGetVideoCounts(stream, &closed);
  EXPECT_EQ(closed.written + closed.discarded, counts.written);
  EXPECT_EQ(closed.dropped, inFile.size());

  const AvFile file = ReadAvFile(path, true);
  ASSERT_TRUE(file.opened);
  ASSERT_EQ(file.audioPackets.size(), 96u);
  // In seconds of the file: its audio's first frame is recording's start.
  std::vector<double> t = file.videoFrameSeconds;
  ASSERT_FALSE(t.empty());
  for (double &at : t)
    at -= file.audioPacketSeconds.front();
  EXPECT_EQ(GapsIn(t, frameSeconds), static_cast<int64_t>(inFile.size()));
  EXPECT_NEAR(t.front(), 0, 0.002);
  for (size_t i = 0; i < t.size(); ++i)
    EXPECT_NEAR(t[i] / frameSeconds, std::round(t[i] / frameSeconds), 0.05) << "picture " << i;
  EXPECT_EQ(t.size(), closed.written);
  EXPECT_GT(closed.discarded, 0u);
  // The last picture begins before the sound ends, and the next would not.
  EXPECT_LT(t.back(), kAudioSeconds);
  EXPECT_GE(t.back() + frameSeconds + 0.002, kAudioSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerGrid,
    ::testing::Values(GridCase{"a.mpg", 25, 1}, GridCase{"b.ts", 60, 1}, GridCase{"c.mkv", 25, 1},
                      GridCase{"d.mp4", 60, 1}, GridCase{"ntsc.mpg", 30000, 1001},
                      GridCase{"ntsc.ts", 60000, 1001}, GridCase{"film.mpg", 24000, 1001},
                      GridCase{"ntsc.mkv", 30000, 1001}, GridCase{"ntsc.mp4", 60000, 1001}),
    [](const auto &info) {
      std::string name = info.param.file;
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

/* The seconds of sound the file holds from its first frame. */
double HeldSeconds(const AvFile &file) {
  return file.audioPacketSeconds.back() + kFrameSeconds - file.audioPacketSeconds.front();
}

/* ffmpeg decodes the whole file: its exit code and what it said at its
 * error level. */
CommandResult Play(const std::string &path) {
  return RunCommand({QUINDEL_FFMPEG, "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
}

class ContainerEnd : public ::testing::TestWithParam<const char *> {
protected:
  // The death test's child is a fork of this process: it writes where the
  // test then reads (no thread of the multiplexer outlives a stream).
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  /* Ten seconds of sound and pictures at 25 a second into the file (in the
   * death test's own process); busy pictures, as a camera's, or grey. */
  static void TenSeconds(const std::string &path, bool busy) {
    constexpr unsigned char kStream = 200;
    const MxVideoFormat format{64, 48, 25, 1};
    if (MxSetStreamFile(kStream, path.c_str()) != MX_OK ||
        MxSetStreamVideo(kStream, &format) != MX_OK || MxSetRecordingStart(kStream, 0) != MX_OK)
      std::_Exit(3);
    Feed(kStream, 10, 10, 25, 1, {}, busy);
  }
};

/* Killed without a word: the file plays through in ffmpeg, and at most
 * about a second of what the multiplexer had taken is missing from it. */
TEST_P(ContainerEnd, AKilledProcessLosesAtMostAboutASecond) {
  const std::string path = ScratchDir("container-kill") + "/killed." + GetParam();
  EXPECT_EXIT(
      {
        TenSeconds(path, true);
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const CommandResult play = Play(path);
  EXPECT_EQ(play.exitCode, 0) << play.err;
  const AvFile file = ReadAvFile(path, true);
  ASSERT_TRUE(file.opened);
  ASSERT_FALSE(file.audioPacketSeconds.empty());
  ASSERT_FALSE(file.videoFrameSeconds.empty());
  const double start = file.audioPacketSeconds.front();
  EXPECT_GE(file.audioPacketSeconds.back() + kFrameSeconds - start, 10 - 1.1);
  EXPECT_GE(file.videoFrameSeconds.back() + 0.04 - start, 10 - 1.1);
}

/* A host that exits without closing its stream (as one that names its file
 * through QUINDEL_MUX_OUTPUT may) leaves the whole file, trailer and all. */
TEST_P(ContainerEnd, AProcessThatExitsWithoutClosingLeavesItWhole) {
  const std::string path = ScratchDir("container-exit") + "/exited." + GetParam();
  EXPECT_EXIT(
      {
        TenSeconds(path, false);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const CommandResult play = Play(path);
  EXPECT_EQ(play.exitCode, 0) << play.err;
  EXPECT_EQ(play.err, "");
  const CommandResult probe = RunCommand(
      {QUINDEL_FFPROBE, "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  EXPECT_NEAR(std::atof(probe.out.c_str()), 10, 0.1) << probe.out; // not "N/A"
  const AvFile file = ReadAvFile(path, true);
  EXPECT_EQ(file.audioPackets.size(), 382u); // every frame of the ten seconds
  EXPECT_EQ(file.videoFrameSeconds.size(), 250u);
}

class ContainerStall : public ::testing::TestWithParam<const char *> {};

/* The pictures stop (a camera that hangs, an encoder far behind) while
 * the sound goes on: the sound is in the file within about a second all
 * the same, read while the stream is still open. (Not the program
 * stream: libavformat's muxer writes a pack only once it has one of each
 * stream, and holds the sound until pictures come again.) */
TEST_P(ContainerStall, PicturesThatStopNeverHoldTheSoundBack) {
  static unsigned char nextStream = 210;
  const unsigned char stream = nextStream++;
  const std::string path = ScratchDir("container-stall") + "/stalled." + GetParam();
  const MxVideoFormat format{64, 48, 25, 1};
  ASSERT_EQ(MxSetStreamFile(stream, path.c_str()), MX_OK);
  ASSERT_EQ(MxSetStreamVideo(stream, &format), MX_OK);
  ASSERT_EQ(MxSetRecordingStart(stream, 0), MX_OK);
  Feed(stream, 8, 2, 25, 1, {}, true); // pictures for 2 s, sound for 8
  const AvFile file = ReadAvFile(path, false);
  ASSERT_TRUE(file.opened);
  ASSERT_FALSE(file.audioPacketSeconds.empty());
  EXPECT_GE(HeldSeconds(file), 8 - 1.3);
  EXPECT_EQ(MxCloseStream(stream), MX_OK);
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerStall, ::testing::Values("ts", "mkv", "mp4"),
                         [](const auto &info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Containers, ContainerEnd, ::testing::Values("mpg", "ts", "mkv", "mp4"),
                         [](const auto &info) { return std::string(info.param); });

TEST(ContainerWrite, AWriteThatFailsIsARefusalAndTheStreamStaysRefused) {
  const unsigned char stream = 42;
  const std::string path = ScratchDir("container-full") + "/full.mpg";
  ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
  const MxVideoFormat format{64, 48, 25};
  ASSERT_EQ(MxSetStreamFile(stream, path.c_str()), MX_OK);
  ASSERT_EQ(MxSetStreamVideo(stream, &format), MX_OK);
  ASSERT_EQ(MxSetRecordingStart(stream, 0), MX_OK);
  // libavformat holds packets back to interleave them, and the program
  // stream's muxer fills packs of 2 KB: the refusal comes once it has tried
  // to write, a few seconds into a capture (here about two: 75 frames).
  const auto frames = ToneFrames(200);
  Grey grey;
  int refusedAt = -1;
  for (int k = 0; k < 200 && refusedAt < 0; ++k) {
    const MxVideoFrame f = grey.At(k * 26122);
    const MxMessage picture = MxAddVideoFrame(stream, &f);
    const MxMessage audio = AddFrame(stream, frames[k]);
    ASSERT_TRUE(picture == MX_OK || picture == MX_DROPPED || picture == MX_ERR_WRITE) << picture;
    if (picture == MX_ERR_WRITE) {
      EXPECT_EQ(audio, MX_ERR_FAILED);
      refusedAt = k;
    } else if (audio != MX_OK) {
      EXPECT_EQ(audio, MX_ERR_WRITE);
      refusedAt = k;
    }
  }
  ASSERT_GE(refusedAt, 0) << "no write was refused";
  EXPECT_LT(refusedAt, 192); // within five seconds
  EXPECT_EQ(AddFrame(stream, frames[0]), MX_ERR_FAILED);
  const MxVideoFrame f = grey.At(2000000);
  EXPECT_EQ(MxAddVideoFrame(stream, &f), MX_ERR_FAILED);
  EXPECT_EQ(MxGetStreamStats(stream, nullptr, nullptr), MX_ERR_FAILED);
  // Naming an output again ends the refusals.
  ASSERT_EQ(MxSetStreamFile(stream, nullptr), MX_OK);
  EXPECT_EQ(AddFrame(stream, frames[1]), MX_DROPPED);
}

TEST(ContainerWrite, TheHostSeesTheMultiplexersRefusalOfAFailedContainer) {
  const std::string path = ScratchDir("container-host-full") + "/full.ts";
  ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--simulate", "--device", "clap", "--video",
                                      "clap", "--seconds", "5", "-o", path, "--json", "-q"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(JsonNumber(r.out, "status"), 61) << r.out << r.err;
}

} // namespace

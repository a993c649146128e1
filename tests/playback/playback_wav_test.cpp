/*
 * playback_wav_test.cpp - the wav output writes what it plays, as it plays
 * it, and a file that holds the frames in order.
 */
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "playback/playback_fixture.h"

namespace {

// Each test points the library at a wav file of its own, moves the virtual clock by a known time,
// and reads back what was written. The file name carries the test's name and the process id, so
// that runs side by side do not share a file. The byte checks read the file only after
// PLAYPCM_Close, and compare it with a 44-byte header followed by the numbered frames that the
// elapsed time covers.
class PlaybackWavTest : public PlaybackTest {
protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    path_ = ::testing::TempDir() + "playback_wav_test_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()) + ".wav";
    std::remove(path_.c_str());
    // This must follow the base SetUp, which selects the null output.
    Output(("wav:" + path_).c_str());
  }
  void TearDown() override {
    // The base closes the library first, so a test that an assertion cut short has also let go of
    // the file before it is removed.
    PlaybackTest::TearDown();
    std::remove(path_.c_str());
  }
  std::vector<uint8_t> File() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
    // Little-endian; the top byte is widened before its shift, since 0x80 or more shifted by 24
    // does not fit a signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  }
  std::string path_;
};

TEST_F(PlaybackWavTest, WritesWhatWasPlayedInOrder) {
  ASSERT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_OK);
  auto first = NumberedFrame(1);
  ASSERT_EQ(PLAYPCM_AddBuffer(first.data()), PLAYPCM_OK);
  std::fill(first.begin(), first.end(), 0xEE); // copied already: not what is played
  Add(2);
  Add(3);
  // 40 ms at 44100 Hz is 1764 sample frames: all 1152 of frame 1 and 612 of frame 2. Frame 3 stays
  // queued and must not reach the file.
  testclock::Advance(40);
  EXPECT_EQ(PLAYPCM_GetPosition(), 1764u);
  ASSERT_EQ(PLAYPCM_Close(), PLAYPCM_OK);

  auto file = File();
  ASSERT_EQ(file.size(), 44u + 1764 * 4);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  // The RIFF length leaves out its own 8 bytes: 7100 bytes of file give 7092.
  EXPECT_EQ(Get32(file, 4), 36u + 1764 * 4);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Get32(file, 16), 16u);
  EXPECT_EQ(Get32(file, 20), 1u | 2u << 16);  // PCM, 2 channels
  EXPECT_EQ(Get32(file, 24), 44100u);         // sample frames per second
  EXPECT_EQ(Get32(file, 28), 176400u);        // bytes per second
  EXPECT_EQ(Get32(file, 32), 4u | 16u << 16); // block of 4 bytes, 16 bits
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
  EXPECT_EQ(Get32(file, 40), 1764u * 4);
  std::vector<uint8_t> expected = NumberedFrame(1);
  auto second = NumberedFrame(2);
  expected.insert(expected.end(), second.begin(), second.begin() + (1764 - 1152) * 4);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 44));
}

TEST_F(PlaybackWavTest, LeavesOutTheSilenceOfAnEmptyQueue) {
  ASSERT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_OK);
  Add(1);
  // One second would cover 44100 sample frames, but only 1152 are queued.
  testclock::Advance(1000);
  EXPECT_EQ(PLAYPCM_GetPosition(), kFrameSamples) << "the silence is not played audio";
  Add(2);
  testclock::Advance(1000);
  EXPECT_EQ(PLAYPCM_GetPosition(), 2 * kFrameSamples);
  ASSERT_EQ(PLAYPCM_Close(), PLAYPCM_OK);
  auto file = File();
  std::vector<uint8_t> expected = NumberedFrame(1);
  auto second = NumberedFrame(2);
  expected.insert(expected.end(), second.begin(), second.end());
  ASSERT_EQ(file.size(), 44 + expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 44));
}

TEST_F(PlaybackWavTest, UnwritablePathPlaysToNull) {
  Output("wav:/nonexistent-directory/monitor.wav");
  // The error is not fatal: the set-up stands, and the four frames (4608 sample frames) outlast
  // the 4410 that 100 ms plays.
  EXPECT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_ERR_OUTPUT);
  for (uint32_t n = 1; n <= 4; ++n)
    Add(n);
  testclock::Advance(100);
  EXPECT_EQ(PLAYPCM_GetPosition(), 4410u);
}

} // namespace

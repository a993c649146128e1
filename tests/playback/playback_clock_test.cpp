/*
 * playback_clock_test.cpp - the null output: its position is the clock from
 * the first frame, paused, reset and wrapped, capped by what was handed
 * over; its queue and its results.
 */
#include <vector>

#include "playback/playback_fixture.h"

namespace {

TEST_F(PlaybackTest, PositionCountsTheClockFromTheFirstFrame) {
  ASSERT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_OK);
  testclock::Advance(500);
  EXPECT_EQ(PLAYPCM_GetPosition(), 0u); // nothing queued yet
  for (uint32_t n = 1; n <= 80; ++n)    // 2.09 s: more than the steps play
    ASSERT_EQ(Add(n), PLAYPCM_OK);
  struct {
    uint32_t ms;
    uint32_t position;
  } steps[] = {{0, 0}, {1, 44}, {9, 441}, {990, 44100}, {1000, 88200}};
  for (const auto &s : steps) {
    testclock::Advance(s.ms);
    EXPECT_EQ(PLAYPCM_GetPosition(), s.position) << "after " << s.ms << " ms more";
  }
}

TEST_F(PlaybackTest, PauseStopsTheClockAndRestartResumesIt) {
  ASSERT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_OK);
  for (uint32_t n = 1; n <= 8; ++n)
    Add(n);
  testclock::Advance(100);
  EXPECT_EQ(PLAYPCM_Pause(), PLAYPCM_OK);
  testclock::Advance(5000);
  EXPECT_EQ(PLAYPCM_GetPosition(), 4410u);
  EXPECT_EQ(PLAYPCM_Restart(), PLAYPCM_OK);
  testclock::Advance(100);
  EXPECT_EQ(PLAYPCM_GetPosition(), 8820u);
}

TEST_F(PlaybackTest, ResetCountsFromZeroAgainAtTheNextFrame) {
  ASSERT_EQ(PLAYPCM_Init(kFrameBytes, 3), PLAYPCM_OK);
  for (uint32_t n = 1; n <= 3; ++n)
    Add(n);
  EXPECT_EQ(PLAYPCM_Reset(), PLAYPCM_OK);
  testclock::Advance(1000);
  EXPECT_EQ(PLAYPCM_GetPosition(), 0u);
  for (uint32_t n = 4; n <= 6; ++n) // the queue was emptied: room for three
    EXPECT_EQ(Add(n), PLAYPCM_OK);
  testclock::Advance(10);
  EXPECT_EQ(PLAYPCM_GetPosition(), 441u);
}

/* 28 hours of audio in frames of 16 MiB, the queue kept full: the position
 * passes 2^32 sample frames and wraps. */
TEST_F(PlaybackTest, PositionWrapsAtTwoToTheThirtyTwo) {
  constexpr uint32_t kBigFrameBytes = 16u << 20;
  ASSERT_EQ(PLAYPCM_Init(kBigFrameBytes, 8), PLAYPCM_OK);
  const std::vector<uint8_t> frame(kBigFrameBytes);
  for (int step = 0; step < 28 * 6; ++step) { // ten minutes a step
    while (PLAYPCM_AddBuffer(frame.data()) == PLAYPCM_OK) {
    }
    testclock::Advance(600000);
    PLAYPCM_GetPosition();
  }
  EXPECT_EQ(PLAYPCM_GetPosition(), static_cast<uint32_t>(4445280000ull - 4294967296ull));
}

/* Nothing handed over beyond the first frames: the clock runs on, the
 * position stops at what was handed over, and counts again from there as
 * frames come (the output lags by the silence it played). */
TEST_F(PlaybackTest, APositionNeverCountsMoreThanWasHandedOver) {
  ASSERT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_OK);
  Add(1);
  Add(2);
  testclock::Advance(20);
  EXPECT_EQ(PLAYPCM_GetPosition(), 882u);
  testclock::Advance(1000);
  EXPECT_EQ(PLAYPCM_GetPosition(), 2u * kFrameSamples) << "starved: the silence is not counted";
  for (uint32_t n = 3; n <= 12; ++n)
    Add(n);
  testclock::Advance(100);
  EXPECT_EQ(PLAYPCM_GetPosition(), 2u * kFrameSamples + 4410u);
  testclock::Advance(10000);
  EXPECT_EQ(PLAYPCM_GetPosition(), 12u * kFrameSamples);
  EXPECT_EQ(PLAYPCM_Reset(), PLAYPCM_OK);
  Add(13);
  testclock::Advance(1000);
  EXPECT_EQ(PLAYPCM_GetPosition(), kFrameSamples) << "after a reset, from 0 again";
}

TEST_F(PlaybackTest, FullQueueRefusesTheNewFrameWithoutWaiting) {
  ASSERT_EQ(PLAYPCM_Init(kFrameBytes, 3), PLAYPCM_OK);
  for (uint32_t n = 1; n <= 3; ++n)
    EXPECT_EQ(Add(n), PLAYPCM_OK);
  EXPECT_EQ(Add(4), PLAYPCM_QUEUE_FULL);
  testclock::Advance(27); // 1190 sample frames: the first frame has been played
  EXPECT_EQ(Add(5), PLAYPCM_OK);
  EXPECT_EQ(Add(6), PLAYPCM_QUEUE_FULL);
}

TEST_F(PlaybackTest, OperationsOutsideASetUpReportState) {
  EXPECT_EQ(PLAYPCM_Close(), PLAYPCM_ERR_STATE);
  EXPECT_EQ(PLAYPCM_Reset(), PLAYPCM_ERR_STATE);
  EXPECT_EQ(Add(1), PLAYPCM_ERR_STATE);
  EXPECT_EQ(PLAYPCM_GetPosition(), 0u);
  EXPECT_EQ(PLAYPCM_Pause(), PLAYPCM_ERR_STATE);
  EXPECT_EQ(PLAYPCM_Restart(), PLAYPCM_ERR_STATE);
  ASSERT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_OK);
  EXPECT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_ERR_STATE);
  EXPECT_EQ(PLAYPCM_AddBuffer(nullptr), PLAYPCM_ERR_ARGUMENT);
}

TEST_F(PlaybackTest, InitRefusesFramesItCannotUse) {
  struct {
    uint32_t bytes, count;
  } cases[] = {{0, 500}, {4607, 500}, {4608, 0}, {0x40000000u, 4}};
  for (const auto &c : cases)
    EXPECT_EQ(PLAYPCM_Init(c.bytes, c.count), PLAYPCM_ERR_ARGUMENT) << c.bytes << " x " << c.count;
  EXPECT_EQ(PLAYPCM_Close(), PLAYPCM_ERR_STATE);
}

TEST_F(PlaybackTest, UnknownOutputPlaysToNull) {
  for (const char *value : {"speaker", "alsa:", "wav:", "nul"}) {
    Output(value);
    EXPECT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_ERR_OUTPUT) << value;
    for (uint32_t n = 1; n <= 40; ++n)
      Add(n);
    testclock::Advance(1000);
    EXPECT_EQ(PLAYPCM_GetPosition(), 44100u) << value;
    EXPECT_EQ(PLAYPCM_Close(), PLAYPCM_OK);
  }
}

} // namespace

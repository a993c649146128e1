/*
 * drift_test.cpp - the drift controller on its own: the error it measures,
 * the corrections it asks for, the chunk size and dead band it sets, the
 * first period's rules, the driver-mode trim and the log record.
 */
#include <gtest/gtest.h>

#include "drift_seams.h"
#include "pipeline/drift.h"
#include "quindel.h"
#include "state/capture_state.h"

namespace {

using seams::Adjust;

class DriftTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::Reset();
    gSettings = AudioSettings{};
    gSettings.PlayPCM = 0;
    gState.ResetCapture();             // a capture's start values, as StartCapture leaves them
    gState._iCaptureStatus = ERR_NONE; // as the start's first status write leaves it
    gState._bFirstPeriod = 0;          // a later period, unless a test says otherwise
    gState._bRecord = 1;
    gState._iAdjustSamples = 0; // as the start's clear leaves it
    gState._bAdjustActive = 1;  // as the library loads
  }

  /* One period of elapsedMs that brought receivedFrames (plus the opening
   * buffer in the first period), started where the previous one ended. */
  void RunPeriod(uint32_t elapsedMs, uint32_t receivedFrames) {
    gState._dwPeriodStartTick = seams::tick;
    seams::tick += elapsedMs;
    uint32_t frames = receivedFrames + (gState._bFirstPeriod ? 23040u : 0u);
    gState._dwTotalBytes = gState._dwLastTotalBytes + frames * 4u;
    CheckAudioDrift();
  }

  /* A 20 s period (882000 sample frames expected) with error diff: within
   * the rate check's 5 % for every error these tests use. */
  void RunWithDiff(int32_t diff) { RunPeriod(20000, static_cast<uint32_t>(882000 - diff)); }
};

struct ChunkCase {
  int32_t diff;
  int32_t chunkSamples;
  int32_t chunksPerFrame;
};

TEST_F(DriftTest, ChunkSizeFollowsTheErrorsMagnitude) {
  const ChunkCase cases[] = {{5999, 96, 12},   {6000, 48, 24},   {12999, 48, 24},
                             {13000, 36, 32},  {17999, 36, 32},  {18000, 24, 48},
                             {-5999, 96, 12},  {-6000, 48, 24},  {-12999, 48, 24},
                             {-13000, 36, 32}, {-17999, 36, 32}, {-18000, 24, 48}};
  for (const ChunkCase &c : cases) {
    SetUp();
    gState._iChunkSamples = 24; // the previous period's choice does not matter
    gState._iChunksPerFrame = 48;
    RunWithDiff(c.diff);
    EXPECT_EQ(gState._iChunkSamples.load(), c.chunkSamples) << "diff " << c.diff;
    EXPECT_EQ(gState._iChunksPerFrame.load(), c.chunksPerFrame) << "diff " << c.diff;
    const Adjust asked{c.diff >= 0, c.diff >= 0 ? c.diff : -c.diff};
    EXPECT_EQ(seams::adjusts, std::vector<Adjust>{asked}) << "diff " << c.diff;
    EXPECT_TRUE(seams::logWrites.empty()); // the log is closed
  }
}

TEST_F(DriftTest, ZeroErrorStillAsksAndSetsTheFlagFromWhatIsPending) {
  for (int32_t pending : {0, 1500}) {
    SetUp();
    gState._iChunkSamples = 48;
    gState._iAdjustSamples = pending;
    RunWithDiff(0);
    EXPECT_EQ(seams::adjusts, (std::vector<Adjust>{{true, 0}}));
    EXPECT_EQ(gState._iChunkSamples.load(), 96);
    EXPECT_EQ(gState._bAdjustActive.load(), pending >= 1000 ? 1 : 0);
  }
}

struct DeadBandCase {
  int32_t pendingBefore;
  int32_t diff;
  int32_t active;
};

TEST_F(DriftTest, DeadBandOpensAtAThousandEitherWay) {
  const DeadBandCase cases[] = {{0, 999, 0},   {0, 1000, 1},  {0, -999, 0},
                                {0, -1000, 1}, {600, 400, 1}, {-1500, 501, 0}};
  for (const DeadBandCase &c : cases) {
    SetUp();
    gState._bAdjustActive = 1 - c.active;
    gState._iAdjustSamples = c.pendingBefore;
    RunWithDiff(c.diff);
    EXPECT_EQ(gState._iAdjustSamples.load(), c.pendingBefore + c.diff);
    EXPECT_EQ(gState._bAdjustActive.load(), c.active)
        << "pending " << c.pendingBefore << " diff " << c.diff;
  }
}

TEST_F(DriftTest, SyncTrimAsksForFewerFramesWhenPositive) {
  gState._iSyncOffset = 50;
  RunWithDiff(0);
  gState._iSyncOffset = -70;
  RunWithDiff(0);
  EXPECT_EQ(seams::adjusts, (std::vector<Adjust>{{false, 50}, {true, 70}}));
}

TEST_F(DriftTest, FirstPeriodLeavesOutTheOpeningBufferOnly) {
  gState._bFirstPeriod = 1;
  RunPeriod(20000, 882000); // the opening 23040 frames come on top
  gState._bFirstPeriod = 0;
  gState._dwPeriodStartTick = seams::tick;
  seams::tick += 20000;
  gState._dwTotalBytes = gState._dwLastTotalBytes + (882000 + 23040) * 4; // all counted now
  CheckAudioDrift();
  EXPECT_EQ(seams::adjusts, (std::vector<Adjust>{{true, 0}, {false, 23040}}));
  EXPECT_EQ(gState._dwLastTotalBytes, gState._dwTotalBytes.load());
}

struct FirstDropCase {
  int32_t diff;
  uint32_t lostMs;
  int32_t firstPeriod;
  int32_t decrease;
};

TEST_F(DriftTest, FirstPeriodWithholdsTheLostTimeBeyondThirtyThousand) {
  const FirstDropCase cases[] = {
      {-30000, 100, 1, 30000},          // exactly -30000: the whole surplus
      {-30001, 100, 1, 30001 - 4410},   // lost 100 ms: 4410 frames withheld
      {-30001, 1000, 1, 44100 - 30001}, // the share is the larger: its distance
      {-30001, 0, 1, 30001},
      {-30001, 100, 0, 30001}, // later periods withhold nothing
  };
  for (const FirstDropCase &c : cases) {
    SetUp();
    gState._bFirstPeriod = c.firstPeriod;
    gState._dwLostTime = c.lostMs;
    RunWithDiff(c.diff);
    EXPECT_EQ(seams::adjusts, (std::vector<Adjust>{{false, c.decrease}}))
        << "diff " << c.diff << " lost " << c.lostMs;
    EXPECT_EQ(gState._iChunkSamples.load(), 24); // chosen from the full error
  }
}

TEST_F(DriftTest, ElapsedTimeIsRightAcrossTheTickCountersWrap) {
  gState._dwPeriodStartTick = 0xFFFFFF00u;
  seams::tick = 0x00000100u; // 512 ms later: trunc(512 * 44.1) = 22579
  gState._dwTotalBytes = 22579 * 4;
  CheckAudioDrift();
  EXPECT_EQ(seams::adjusts, (std::vector<Adjust>{{true, 0}}));
  EXPECT_EQ(gState._dwLastCheckTick.load(), 0x00000100u);
}

TEST_F(DriftTest, FractionLeftOutOfOnePeriodCountsInTheNext) {
  // 1 ms periods expect 44.1 frames and bring 44: every tenth period asks
  // for the frame the nine before left out, and nothing is lost for good.
  gState._bFirstPeriod = 1;
  RunPeriod(1, 44);
  gState._bFirstPeriod = 0;
  for (int i = 0; i < 19; ++i)
    RunPeriod(1, 44);
  std::vector<Adjust> expected(20, Adjust{true, 0});
  expected[9].n = 1;
  expected[19].n = 1;
  EXPECT_EQ(seams::adjusts, expected);

  // A new capture's first period starts without the carry.
  seams::adjusts.clear();
  RunPeriod(1, 44); // carry 0.1 from the previous run
  gState._bFirstPeriod = 1;
  gState._dExpectedCarry = 0.95;
  RunPeriod(1, 44);
  EXPECT_EQ(seams::adjusts, (std::vector<Adjust>{{true, 0}, {true, 0}}));
}

TEST_F(DriftTest, DriverModeOutsideRecordingOnlyReadsTheTick) {
  gSettings.FromSoundCard = 0;
  gState._bRecord = 0;
  gState._iSyncOffset = 5;
  gState._iChunkSamples = 48;
  gState._iChunksPerFrame = 24;
  gState._bAdjustActive = 0;
  gState._iAdjustSamples = 7;
  gState._dwTotalBytes = 4000;
  seams::logOpen = true;
  seams::tick = 1234;
  CheckAudioDrift();
  EXPECT_EQ(gState._dwLastCheckTick.load(), 1234u);
  EXPECT_TRUE(seams::adjusts.empty());
  EXPECT_EQ(gState._iChunkSamples.load(), 48);
  EXPECT_EQ(gState._iChunksPerFrame.load(), 24);
  EXPECT_EQ(gState._bAdjustActive.load(), 0);
  EXPECT_EQ(gState._iAdjustSamples.load(), 7);
  EXPECT_EQ(gState._dwLastTotalBytes, 0u);
  EXPECT_TRUE(seams::logWrites.empty());
}

TEST_F(DriftTest, DriverModeWhileRecordingAppliesTheTrimAlone) {
  gSettings.FromSoundCard = 0;
  for (int32_t offset : {5, 0, -7}) {
    gState._iSyncOffset = offset;
    CheckAudioDrift();
  }
  EXPECT_EQ(seams::adjusts, (std::vector<Adjust>{{false, 5}, {false, 0}, {true, 7}}));
  EXPECT_EQ(gState._bAdjustActive.load(), 1);
}

TEST_F(DriftTest, MonitorLagIsCheckedOnlyWithPlayback) {
  for (uint32_t fromSoundCard : {1u, 0u}) {
    for (uint32_t playPcm : {0u, 1u}) {
      SetUp();
      gSettings.FromSoundCard = fromSoundCard;
      gSettings.PlayPCM = playPcm;
      RunWithDiff(0);
      EXPECT_EQ(seams::monitorLagChecks, playPcm ? 1 : 0);
    }
  }
}

TEST_F(DriftTest, LogRecordIsFiveWritesWithTheTimeSinceTheDeviceOpened) {
  seams::logOpen = true;
  gState._dwCaptureStartTick = 5000;
  seams::tick = 5000 + 3725000 - 20000; // the period ends 1 h 2 min 5 s after the open
  gState._iInsertedCount = 3;
  gState._iDroppedCount = 1;
  RunWithDiff(-7000);
  const std::vector<std::string> record = {"In_S:48;", "Time: 1: 2: 5;", "Diff_S:  -7000;",
                                           "Adj_S:  -7000;",
                                           "Add_S:       3,Del_S:       1,Total_S:       2\n"};
  EXPECT_EQ(seams::logWrites, record);
}

TEST_F(DriftTest, LogRecordShowsTheAdjustmentTheDeadBandWasJudgedBy) {
  seams::logOpen = true;
  gSettings.PlayPCM = 1;
  // The framer on the worker drops a sample frame while the run goes on.
  seams::duringLagCheck = [] { gState._iAdjustSamples.fetch_add(1); };
  RunWithDiff(-1000);
  EXPECT_EQ(gState._bAdjustActive.load(), 1);
  ASSERT_EQ(seams::logWrites.size(), 5u);
  EXPECT_EQ(seams::logWrites[3], "Adj_S:  -1000;");
}

} // namespace

namespace {

/* A period whose count is plainly off the wall clock ends the capture with
 * ERR_DEVICE_CLOCK and the measured rate, and corrects nothing; one within
 * 5 % is corrected as usual. In the first period a surplus up to what a
 * late first buffer held back (its delay beyond one buffer time) is the
 * burst that follows a slow start, not a fast clock. */
struct ClockCase {
  const char *name;
  uint32_t elapsedMs;
  uint32_t receivedFrames;
  int32_t firstPeriod;
  uint32_t firstDelayMs;
  bool fails;
  uint32_t rate; // measured, when it fails
};

TEST_F(DriftTest, APlainlyWrongClockEndsTheCaptureWithItsRate) {
  const ClockCase cases[] = {
      {"48000 Hz for 44100", 20000, 960000, 0, 0, true, 48000},
      {"4.9 % fast", 20000, 925218, 0, 0, false, 0},
      {"5.1 % slow", 20000, 836982, 0, 0, true, 41849},
      {"4.9 % slow", 20000, 838782, 0, 0, false, 0},
      {"no clock: 15 s in 70 ms", 70, 645120, 1, 3, true, 9216000},
      {"no clock: 15 s in no time", 0, 645120, 1, 3, true, 645120000},
      {"a burst after a 2 s start", 13000, 573300 + 60000, 1, 2000, false, 0},
      {"the same surplus later", 13000, 573300 + 60000, 0, 2000, true, 48715},
      {"up to the burst of a 2 s start", 13000, 573300 + 28665 + 65160, 1, 2000, false, 0},
      {"beyond it", 13000, 573300 + 28665 + 65160 + 1, 1, 2000, true, 51317},
  };
  for (const ClockCase &c : cases) {
    SetUp();
    gState._bFirstPeriod = c.firstPeriod;
    gState._dwFirstDelayMs = c.firstDelayMs;
    seams::logOpen = true;
    RunPeriod(c.elapsedMs, c.receivedFrames);
    EXPECT_EQ(seams::errorStops, c.fails ? 1 : 0) << c.name;
    EXPECT_EQ(gState._iCaptureStatus.load(), c.fails ? ERR_DEVICE_CLOCK : ERR_NONE) << c.name;
    EXPECT_EQ(gState._dwMeasuredRate.load(), c.rate) << c.name;
    EXPECT_EQ(seams::adjusts.empty(), c.fails) << c.name;
    if (c.fails) {
      ASSERT_EQ(seams::logWrites.size(), 1u) << c.name;
      EXPECT_NE(seams::logWrites[0].find(std::to_string(c.rate) + " Hz against 44100"),
                std::string::npos)
          << seams::logWrites[0];
    }
  }
}

/* A status the capture has already reported (a refused frame) stays. */
TEST_F(DriftTest, TheClockFailureKeepsAnEarlierFailure) {
  gState._iCaptureStatus = ERR_MUX;
  RunPeriod(20000, 960000);
  EXPECT_EQ(gState._iCaptureStatus.load(), ERR_MUX);
  EXPECT_EQ(seams::errorStops, 1);
}

} // namespace

/*
 * monitor_lag_test.cpp - the lag check: its window of 0 to 1152 sample
 * frames, a long capture, the wrap of the position and of the tick counter,
 * and what a set flag skips.
 */
#include "monitor/monitor_fixture.h"

namespace {

struct LagCase {
  const char *name;
  uint32_t startTick;
  uint32_t elapsedMs;
  int64_t position; // what the playback library reports
  int32_t skipped;
  int32_t expectedLag;
};

void PrintTo(const LagCase &c, std::ostream *os) {
  *os << c.name;
}

class MonitorLagTest : public MonitorTest, public ::testing::WithParamInterface<LagCase> {};

/* Playback begins (a preview frame takes the start tick) at startTick; the
 * check runs elapsedMs later with the library at position. */
TEST_P(MonitorLagTest, FlagsPlaybackOutsideOneFrameBehindTheClock) {
  const LagCase &c = GetParam();
  Open(1);
  testplat::SetTick(c.startTick);
  auto f = NumberedFrame(1);
  MonitorPreviewFrame(f.data());
  gState._iSkippedFrames.store(c.skipped);
  testplat::AdvanceTick(c.elapsedMs);
  fakes::Script("PLAYPCM_GetPosition", {c.position});
  UpdateMonitorLag();
  EXPECT_EQ(gState._bMonitorLag.load(), c.expectedLag);
}

constexpr int64_t kOneSecond = 44100;
// 5,000,000 ms (83 minutes): 441 times the milliseconds no longer fits 31 bits.
constexpr int64_t kPast81Minutes = 220500000;
// 24 hours: 3,810,240,000 sample frames.
constexpr int64_t kDay = 3810240000;
// 28 hours: 4,445,280,000 sample frames, past 2^32: the position has wrapped.
constexpr int64_t k28HoursWrapped = 4445280000 - 4294967296;

INSTANTIATE_TEST_SUITE_P(
    Window, MonitorLagTest,
    ::testing::Values(LagCase{"OneFrameBehind", 1000, 1000, kOneSecond - 1152, 0, 0},
                      LagCase{"OneFrameAndOneBehind", 1000, 1000, kOneSecond - 1153, 0, 1},
                      LagCase{"ExactlyInStep", 1000, 1000, kOneSecond, 0, 0},
                      LagCase{"OneAhead", 1000, 1000, kOneSecond + 1, 0, 1},
                      LagCase{"SkippedFramesCountAsPlayed", 1000, 1000, kOneSecond - 3 * 1152, 2,
                              0}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    LongCaptures, MonitorLagTest,
    ::testing::Values(LagCase{"Past81MinutesInStep", 1000, 5000000, kPast81Minutes, 0, 0},
                      LagCase{"Past81MinutesBehind", 1000, 5000000, kPast81Minutes - 1153, 0, 1},
                      LagCase{"DayLongInStep", 1000, 86400000, kDay - 600, 0, 0},
                      LagCase{"DayLongAhead", 1000, 86400000, kDay + 1, 0, 1},
                      LagCase{"PositionWrappedInStep", 1000, 100800000, k28HoursWrapped, 0, 0},
                      LagCase{"PositionWrappedBehind", 1000, 100800000, k28HoursWrapped - 1153, 0,
                              1},
                      LagCase{"PositionAboutToWrap", 1000, 100800000, 4294967296 - 1000, 0, 1},
                      LagCase{"TickCounterWrapped", 0xFFFFF000u, 5000000, kPast81Minutes, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MonitorTest, LagFlagSkipsTheNextPreviewFrameOnly) {
  Open(1);
  testplat::SetTick(1000);
  auto f1 = NumberedFrame(1);
  MonitorPreviewFrame(f1.data());
  testplat::AdvanceTick(1000);
  fakes::Script("PLAYPCM_GetPosition", {0}); // a second behind
  UpdateMonitorLag();
  for (uint32_t n = 2; n <= 3; ++n) {
    auto f = NumberedFrame(n);
    MonitorPreviewFrame(f.data());
  }
  EXPECT_EQ(Played(), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(gState._iSkippedFrames.load(), 1);
}

TEST_F(MonitorTest, LagFlagSetBeforeRingReplaySkipsSlotZero) {
  Open(1);
  testplat::SetTick(123456);
  UpdateMonitorLag(); // playback has not begun: out of step
  ASSERT_EQ(gState._bMonitorLag.load(), 1);
  QUINDEL_StartPlayPCM();
  Record(1, 35);
  EXPECT_EQ(gState._bMonitorLag.load(), 1); // untouched by the pre-roll
  testplat::SetTick(200000);
  Record(36, 36); // skips slot 0 (frame 1), which frame 36 overwrites
  EXPECT_TRUE(Played().empty());
  EXPECT_EQ(gState._dwPlayStartTick.load(), 0u);
  testplat::SetTick(300000);
  Record(37, 38);
  EXPECT_EQ(Played(), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(gState._dwPlayStartTick.load(), 300000u); // taken at the first frame handed over
  EXPECT_EQ(gState._iSkippedFrames.load(), 1);
}

TEST_F(MonitorTest, LagFlagSetBeforeTheFlushSkipsTheFirstDirectFrame) {
  Open(0);
  testplat::SetTick(123456);
  UpdateMonitorLag();
  QUINDEL_StartPlayPCM();
  Record(1, 36); // 35 pre-roll frames, then the flush
  EXPECT_EQ(Played(), Range(1, 35));
  Record(37, 38);
  std::vector<uint32_t> expected = Range(1, 35);
  expected.push_back(38);
  EXPECT_EQ(Played(), expected);
}

} // namespace

/*
 * speed_test.cpp - QUINDEL_DecreaseSpeed and QUINDEL_IncreaseSpeed: the
 * floor of MinAudioSpeed, no ceiling, no wrap, and no lost change when two
 * host threads call at once.
 */
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "fakes/fake_calls.h"
#include "quindel.h"
#include "state/capture_state.h"

namespace {

class SpeedTest : public ::testing::Test {
protected:
  void SetUp() override {
    fakes::Reset();
    gSettings = AudioSettings{};
  }
  static int64_t LastSpeedToEncoder() { return fakes::CallsOf("ENCODER_SetSpeed").back().args[0]; }
};

TEST_F(SpeedTest, DecreasingStopsAtTheMinimumAndIncreasingTakesAnyN) {
  gSettings.MinAudioSpeed = 0;
  gState._iSpeed = 3;
  EXPECT_EQ(QUINDEL_DecreaseSpeed(5), 0);
  EXPECT_EQ(LastSpeedToEncoder(), 0);
  EXPECT_EQ(QUINDEL_IncreaseSpeed(-5), -5);
  EXPECT_EQ(LastSpeedToEncoder(), -5);
  EXPECT_EQ(gState._iSpeed.load(), -5);
}

struct SpeedCase {
  int32_t minimum, start;
  bool decrease;
  int32_t n, expected;
};

TEST_F(SpeedTest, EachChangeIsTheSumOrItsLimit) {
  const SpeedCase cases[] = {
      {2, 7, true, 3, 4},                  // above the minimum
      {2, 7, true, 5, 2},                  // exactly the minimum
      {2, 7, true, -4, 11},                // a negative n raises
      {2, 1, true, 0, 2},                  // below the minimum already: lifted to it
      {0, 5, false, 1000, 1005},           // no ceiling
      {0, INT_MAX - 1, false, 5, INT_MAX}, // saturates instead of wrapping
      {INT_MIN, INT_MIN + 1, false, -5, INT_MIN},
      {INT_MIN, 0, true, INT_MIN, INT_MAX}, // 0 - INT_MIN does not fit either
  };
  for (const SpeedCase &c : cases) {
    fakes::Reset();
    gSettings.MinAudioSpeed = c.minimum;
    gState._iSpeed = c.start;
    const int32_t result = c.decrease ? QUINDEL_DecreaseSpeed(c.n) : QUINDEL_IncreaseSpeed(c.n);
    EXPECT_EQ(result, c.expected) << c.start << (c.decrease ? " - " : " + ") << c.n;
    EXPECT_EQ(gState._iSpeed.load(), c.expected);
    EXPECT_EQ(fakes::CountOf("ENCODER_SetSpeed"), 1u);
    EXPECT_EQ(LastSpeedToEncoder(), c.expected);
  }
}

TEST_F(SpeedTest, TwoHostThreadsLoseNoChange) {
  gSettings.MinAudioSpeed = INT_MIN;
  gState._iSpeed = 0;
  constexpr int kCalls = 2000;
  std::thread up([] {
    for (int i = 0; i < kCalls; ++i)
      QUINDEL_IncreaseSpeed(3);
  });
  std::thread down([] {
    for (int i = 0; i < kCalls; ++i)
      QUINDEL_DecreaseSpeed(1);
  });
  up.join();
  down.join();
  EXPECT_EQ(gState._iSpeed.load(), 2 * kCalls);
}

} // namespace

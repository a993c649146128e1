// The fault injector's own schedule: counting from arming, once or from
// then on, re-arming, reset, and points kept apart.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/fault_injector.h"

namespace {

// The tests call PlatFaultShouldFail directly, as a platform function would, and compare its
// answers and the FaultCalls totals with the schedule set by FaultFailNth. These functions take no
// injector object, so the schedule is shared state; the fixture resets it before and after each
// test to keep an armed point out of the next one.
class FaultInjectorTest : public ::testing::Test {
protected:
  void SetUp() override { FaultReset(); }
  void TearDown() override { FaultReset(); }
};

TEST_F(FaultInjectorTest, CountsFromTheMomentItIsArmed) {
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(PlatFaultShouldFail(PLAT_FAULT_REG_OPEN));
  FaultFailNth(PLAT_FAULT_REG_OPEN, 2);
  EXPECT_FALSE(PlatFaultShouldFail(PLAT_FAULT_REG_OPEN));
  EXPECT_TRUE(PlatFaultShouldFail(PLAT_FAULT_REG_OPEN));
  EXPECT_FALSE(PlatFaultShouldFail(PLAT_FAULT_REG_OPEN));
  // The total runs from the last reset, not from arming: three calls before FaultFailNth and three
  // after make 6, although the failure came on the second armed call.
  EXPECT_EQ(FaultCalls(PLAT_FAULT_REG_OPEN), 6);
  EXPECT_EQ(FaultCalls(PLAT_FAULT_REG_QUERY), 0);
}

TEST_F(FaultInjectorTest, FromThenOnUntilRearmedOrReset) {
  FaultFailNth(PLAT_FAULT_WAVEIN_ADD, 1, true);
  EXPECT_FALSE(PlatFaultShouldFail(PLAT_FAULT_WAVEIN_START)); // other points unaffected
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(PlatFaultShouldFail(PLAT_FAULT_WAVEIN_ADD));
  FaultFailNth(PLAT_FAULT_WAVEIN_ADD, 0); // disarm
  EXPECT_FALSE(PlatFaultShouldFail(PLAT_FAULT_WAVEIN_ADD));
  FaultFailNth(PLAT_FAULT_WAVEIN_ADD, 1, true);
  FaultReset();
  // The reset also clears the tally: without it this call would be the sixth, not the first.
  EXPECT_FALSE(PlatFaultShouldFail(PLAT_FAULT_WAVEIN_ADD));
  EXPECT_EQ(FaultCalls(PLAT_FAULT_WAVEIN_ADD), 1);
}

TEST_F(FaultInjectorTest, ExactlyOneFailureAmongConcurrentCallers) {
  // Four threads of 250 calls make 1000, so the 500th falls inside the run, whichever thread makes
  // it.
  FaultFailNth(PLAT_FAULT_POST_MESSAGE, 500);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the sum is read after the joins, so plain ints
  // suffice.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 250; ++i)
        failures[t] += PlatFaultShouldFail(PLAT_FAULT_POST_MESSAGE) ? 1 : 0;
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(failures[0] + failures[1] + failures[2] + failures[3], 1);
  EXPECT_EQ(FaultCalls(PLAT_FAULT_POST_MESSAGE), 1000);
}

} // namespace

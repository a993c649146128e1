/*
 * adjust_lock_test.cpp - the lock of the pending sample adjustment, which
 * must work before any Open, after a failed Open and after Close.
 */
#include <thread>
#include <vector>

#include "control/control_support.h"
#include "pipeline/adjust_lock.h"
#include "state/capture_state.h"
#include "support/fault_injector.h"

namespace ctl {
namespace {

class AdjustLockTest : public ControlTest {
protected:
  /* Four threads each add 1 to a plain counter 20000 times under the lock:
   * no update may be lost. */
  static void ExpectMutualExclusion() {
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&counter] {
        for (int i = 0; i < 20000; ++i) {
          AdjustLockEnter();
          ++counter;
          AdjustLockLeave();
        }
      });
    for (std::thread &thread : threads)
      thread.join();
    EXPECT_EQ(counter, 80000);
  }
  static void ExpectSampleCountCalls() {
    int32_t before = gState._iAdjustSamples.load();
    EXPECT_EQ(QUINDEL_IncreaseSampleCount(5), 0);
    EXPECT_EQ(QUINDEL_DecreaseSampleCount(2), 0);
    EXPECT_EQ(gState._iAdjustSamples.load(), before + 3);
    EXPECT_EQ(QUINDEL_DecreaseSampleCount(3), 0);
  }
};

TEST_F(AdjustLockTest, WorksBeforeAnyOpen) {
  ExpectMutualExclusion();
  ExpectSampleCountCalls();
}

TEST_F(AdjustLockTest, WorksAfterAFailedOpenAndAfterClose) {
  FaultFailNth(PLAT_FAULT_GLOBAL_ALLOC, 1, true);
  Host failed;
  EXPECT_EQ(QUINDEL_Open(&failed.params), ERR_NO_MEMORY);
  FaultReset();
  ExpectSampleCountCalls();
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  ExpectMutualExclusion();

  Host host;
  OpenOk(host);
  ExpectSampleCountCalls();
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  ExpectSampleCountCalls();
  ExpectMutualExclusion();
}

} // namespace
} // namespace ctl

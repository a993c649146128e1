// Events and the waits on them: lowest signalled index, time-outs, manual
// reset, bad handles, and handles closed while a wait is in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/posix_diag.h"
#include "support/fault_injector.h"

namespace {

class EventsTest : public ::testing::Test {
protected:
  void SetUp() override {
    FaultReset();
    liveBefore_ = PlatDiagLiveEvents();
    for (PlatHandle &e : events_) {
      e = PlatCreateEvent();
      ASSERT_NE(e, nullptr);
    }
  }
  void TearDown() override {
    for (PlatHandle e : events_)
      if (e) {
        EXPECT_NE(PlatCloseHandle(e), 0);
      }
    EXPECT_EQ(PlatDiagLiveEvents(), liveBefore_);
    FaultReset();
  }
  PlatHandle events_[5] = {};
  int liveBefore_ = 0;
};

uint32_t Elapsed(std::chrono::steady_clock::time_point since) {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - since)
                                   .count());
}

TEST_F(EventsTest, NewEventIsNotSignalled) {
  EXPECT_EQ(PlatWaitForSingleObject(events_[0], 0), static_cast<uint32_t>(PLAT_WAIT_TIMEOUT));
}

TEST_F(EventsTest, ReportsLowestSignalledIndex) {
  ASSERT_NE(PlatSetEvent(events_[3]), 0);
  ASSERT_NE(PlatSetEvent(events_[1]), 0);
  ASSERT_NE(PlatSetEvent(events_[4]), 0);
  EXPECT_EQ(PlatWaitForMultipleObjects(5, events_, 0), PLAT_WAIT_OBJECT_0 + 1);
  ASSERT_NE(PlatResetEvent(events_[1]), 0);
  EXPECT_EQ(PlatWaitForMultipleObjects(5, events_, PLAT_INFINITE), PLAT_WAIT_OBJECT_0 + 3);
}

TEST_F(EventsTest, ManualResetStaysSignalledUntilReset) {
  ASSERT_NE(PlatSetEvent(events_[0]), 0);
  EXPECT_EQ(PlatWaitForSingleObject(events_[0], 0), PLAT_WAIT_OBJECT_0);
  EXPECT_EQ(PlatWaitForSingleObject(events_[0], 100), PLAT_WAIT_OBJECT_0);
  EXPECT_EQ(PlatWaitForMultipleObjects(2, events_, 0), PLAT_WAIT_OBJECT_0);
  ASSERT_NE(PlatResetEvent(events_[0]), 0);
  EXPECT_EQ(PlatWaitForSingleObject(events_[0], 0), static_cast<uint32_t>(PLAT_WAIT_TIMEOUT));
}

TEST_F(EventsTest, TimesOutNoEarlierThanAsked) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PlatWaitForMultipleObjects(5, events_, 60), static_cast<uint32_t>(PLAT_WAIT_TIMEOUT));
  EXPECT_GE(Elapsed(start), 60u);
}

TEST_F(EventsTest, SetFromAnotherThreadWakesAnInfiniteWait) {
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PlatSetEvent(events_[2]);
  });
  EXPECT_EQ(PlatWaitForMultipleObjects(5, events_, PLAT_INFINITE), PLAT_WAIT_OBJECT_0 + 2);
  setter.join();
}

TEST_F(EventsTest, WaitFailsOnBadHandlesAndCounts) {
  PlatHandle closed = PlatCreateEvent();
  ASSERT_NE(PlatCloseHandle(closed), 0);
  PlatHandle block = PlatGlobalAlloc(16); // a handle of another kind
  PlatHandle madeUp = reinterpret_cast<PlatHandle>(static_cast<uintptr_t>(0x7FFF0));
  PlatHandle odd = reinterpret_cast<PlatHandle>(static_cast<uintptr_t>(1) |
                                                reinterpret_cast<uintptr_t>(events_[0]));
  const uint32_t failed = PLAT_WAIT_FAILED;
  for (PlatHandle bad : {static_cast<PlatHandle>(nullptr), closed, block, madeUp, odd}) {
    EXPECT_EQ(PlatWaitForSingleObject(bad, 0), failed);
    PlatHandle mixed[3] = {events_[0], bad, events_[1]};
    ASSERT_NE(PlatSetEvent(events_[0]), 0); // even with a good one signalled
    EXPECT_EQ(PlatWaitForMultipleObjects(3, mixed, PLAT_INFINITE), failed);
    ASSERT_NE(PlatResetEvent(events_[0]), 0);
    EXPECT_EQ(PlatSetEvent(bad), 0);
    EXPECT_EQ(PlatResetEvent(bad), 0);
  }
  EXPECT_EQ(PlatCloseHandle(closed), 0);
  EXPECT_EQ(PlatCloseHandle(block), 0);
  EXPECT_EQ(PlatGlobalFree(block), nullptr);

  PlatHandle many[PLAT_MAXIMUM_WAIT_OBJECTS + 1];
  for (PlatHandle &h : many)
    h = events_[0];
  ASSERT_NE(PlatSetEvent(events_[0]), 0);
  EXPECT_EQ(PlatWaitForMultipleObjects(0, many, 0), failed);
  EXPECT_EQ(PlatWaitForMultipleObjects(PLAT_MAXIMUM_WAIT_OBJECTS + 1, many, 0), failed);
  EXPECT_EQ(PlatWaitForMultipleObjects(1, nullptr, 0), failed);
  EXPECT_EQ(PlatWaitForMultipleObjects(PLAT_MAXIMUM_WAIT_OBJECTS, many, 0), PLAT_WAIT_OBJECT_0);
}

// The wait keeps the object alive: closing the handle under it is no
// use-after-free, the wait ends in its time-out, and the object goes when
// the wait ends. Whether the waiter was inside its wait at the close shows
// in the live count (the wait's reference); on a loaded machine a round may
// close too early, so rounds repeat with longer head starts.
TEST_F(EventsTest, HandleClosedDuringWaitEndsInTimeout) {
  bool closedUnderWait = false;
  for (int round = 1; round <= 10 && !closedUnderWait; ++round) {
    PlatHandle event = PlatCreateEvent();
    int others = PlatDiagLiveEvents() - 1;
    uint32_t result = 0;
    std::thread waiter([&] { result = PlatWaitForSingleObject(event, 300); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * round));
    EXPECT_NE(PlatCloseHandle(event), 0);
    closedUnderWait = PlatDiagLiveEvents() == others + 1;
    EXPECT_EQ(PlatSetEvent(event), 0);
    waiter.join();
    EXPECT_EQ(PlatDiagLiveEvents(), others);
    if (closedUnderWait) {
      EXPECT_EQ(result, static_cast<uint32_t>(PLAT_WAIT_TIMEOUT));
    } else { // the wait began after the close, or ended before it
      EXPECT_TRUE(result == PLAT_WAIT_FAILED || result == PLAT_WAIT_TIMEOUT);
    }
  }
  EXPECT_TRUE(closedUnderWait);
}

TEST_F(EventsTest, InjectedCreateFailureGivesNullAndNothingLeaks) {
  int live = PlatDiagLiveEvents();
  FaultFailNth(PLAT_FAULT_CREATE_EVENT, 2);
  PlatHandle first = PlatCreateEvent();
  PlatHandle second = PlatCreateEvent();
  PlatHandle third = PlatCreateEvent();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(PlatDiagLiveEvents(), live + 2);
  PlatCloseHandle(first);
  PlatCloseHandle(third);
  EXPECT_EQ(PlatDiagLiveEvents(), live);
}

} // namespace

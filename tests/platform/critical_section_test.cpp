// The critical section: mutual exclusion under contention, and re-entry by
// its owner as with a Win32 critical section.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

TEST(CriticalSectionTest, ExcludesUnderContention) {
  PlatCriticalSection cs;
  PlatInitializeCriticalSection(&cs);
  long counter = 0; // plain on purpose: only the lock orders the updates
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50000; ++i) {
        PlatEnterCriticalSection(&cs);
        long seen = counter;
        counter = seen + 1;
        PlatLeaveCriticalSection(&cs);
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(counter, 200000);
  PlatDeleteCriticalSection(&cs);
}

TEST(CriticalSectionTest, OwnerReentersAndOthersWaitUntilTheLastLeave) {
  PlatCriticalSection cs;
  PlatInitializeCriticalSection(&cs);
  PlatEnterCriticalSection(&cs);
  PlatEnterCriticalSection(&cs); // re-entry by the owner does not block
  std::atomic<int> entered{0};
  std::thread other([&] {
    PlatEnterCriticalSection(&cs);
    entered = 1;
    PlatLeaveCriticalSection(&cs);
  });
  PlatLeaveCriticalSection(&cs);
  PlatSleep(50);
  EXPECT_EQ(entered.load(), 0); // still held once
  PlatLeaveCriticalSection(&cs);
  other.join();
  EXPECT_EQ(entered.load(), 1);
  PlatDeleteCriticalSection(&cs);
}

} // namespace

// Global memory: movable handles, the lock count, free, the live-block
// counter, and injected failures of the Nth allocation or lock.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix_diag.h"
#include "support/fault_injector.h"

namespace {

class GlobalMemoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    FaultReset();
    liveBefore_ = PlatDiagLiveGlobalBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(PlatDiagLiveGlobalBlocks(), liveBefore_);
    FaultReset();
  }
  int liveBefore_ = 0;
};

TEST_F(GlobalMemoryTest, AllocLockUnlockFree) {
  const uint32_t size = 1843200;
  PlatHandle mem = PlatGlobalAlloc(size);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), liveBefore_ + 1);
  char *p = static_cast<char *>(PlatGlobalLock(mem));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void *>(p), mem); // movable: the handle is not the address
  std::memset(p, 0x5A, size);             // the whole block is there
  EXPECT_EQ(PlatGlobalLock(mem), p);      // a second lock, same address
  EXPECT_EQ(PlatGlobalUnlock(mem), 1);    // still locked once
  EXPECT_EQ(PlatGlobalUnlock(mem), 0);    // now unlocked
  EXPECT_EQ(PlatGlobalUnlock(mem), 0);    // not locked: fails
  EXPECT_EQ(PlatGlobalFree(mem), nullptr);
  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), liveBefore_);
  // The handle is dead now.
  EXPECT_EQ(PlatGlobalLock(mem), nullptr);
  EXPECT_EQ(PlatGlobalUnlock(mem), 0);
  EXPECT_EQ(PlatGlobalFree(mem), mem);
}

TEST_F(GlobalMemoryTest, FreeWhileLockedReleasesTheBlock) {
  PlatHandle mem = PlatGlobalAlloc(64);
  ASSERT_NE(PlatGlobalLock(mem), nullptr);
  EXPECT_EQ(PlatGlobalFree(mem), nullptr);
}

TEST_F(GlobalMemoryTest, ZeroSizeBlockHasAHandleButNoMemory) {
  PlatHandle mem = PlatGlobalAlloc(0);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(PlatGlobalLock(mem), nullptr);
  EXPECT_EQ(PlatGlobalFree(mem), nullptr);
}

TEST_F(GlobalMemoryTest, BadHandles) {
  PlatHandle event = PlatCreateEvent();
  EXPECT_EQ(PlatGlobalLock(event), nullptr); // another kind of handle
  EXPECT_EQ(PlatGlobalFree(event), event);
  EXPECT_EQ(PlatGlobalLock(nullptr), nullptr);
  EXPECT_EQ(PlatGlobalFree(nullptr), nullptr);
  EXPECT_NE(PlatCloseHandle(event), 0);
}

// The failure schedule a test arms: once at the Nth call, or from the Nth
// call on; a failed call leaves no block behind.
TEST_F(GlobalMemoryTest, InjectedAllocFailures) {
  struct Case {
    int n;
    bool thenOn;
    bool expectNull[5];
  } cases[] = {{1, false, {true, false, false, false, false}},
               {3, false, {false, false, true, false, false}},
               {3, true, {false, false, true, true, true}},
               {0, false, {false, false, false, false, false}}};
  for (const Case &c : cases) {
    FaultFailNth(PLAT_FAULT_GLOBAL_ALLOC, c.n, c.thenOn);
    for (int i = 0; i < 5; ++i) {
      PlatHandle mem = PlatGlobalAlloc(128);
      EXPECT_EQ(mem == nullptr, c.expectNull[i]) << "n=" << c.n << " call " << i + 1;
      if (mem) {
        EXPECT_EQ(PlatGlobalFree(mem), nullptr);
      }
    }
    EXPECT_EQ(PlatDiagLiveGlobalBlocks(), liveBefore_);
  }
}

TEST_F(GlobalMemoryTest, InjectedLockFailures) {
  PlatHandle mem = PlatGlobalAlloc(128);
  ASSERT_NE(mem, nullptr);
  FaultFailNth(PLAT_FAULT_GLOBAL_LOCK, 2);
  EXPECT_NE(PlatGlobalLock(mem), nullptr);
  EXPECT_EQ(PlatGlobalLock(mem), nullptr); // failed: not counted as a lock
  EXPECT_NE(PlatGlobalLock(mem), nullptr);
  EXPECT_EQ(PlatGlobalUnlock(mem), 1);
  EXPECT_EQ(PlatGlobalUnlock(mem), 0);
  FaultFailNth(PLAT_FAULT_GLOBAL_LOCK, 1, true);
  EXPECT_EQ(PlatGlobalLock(mem), nullptr);
  EXPECT_EQ(PlatGlobalLock(mem), nullptr);
  EXPECT_EQ(PlatGlobalUnlock(mem), 0);
  EXPECT_EQ(PlatGlobalFree(mem), nullptr);
}

} // namespace

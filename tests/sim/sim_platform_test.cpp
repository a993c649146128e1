/*
 * sim_platform_test.cpp - the simulated platform on its own: virtual time
 * that moves only when every known thread waits, the kernel services on
 * that clock, the tick counter's steps and wrap, the simulated sound card
 * and the in-memory registry.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "control/settings.h"
#include "platform/platform.h"
#include "platform/sim/sim_control.h"

namespace {

/* Posts (tag, virtual ms) to the main thread after sleeping ms. */
struct SleepThenPost {
  uint32_t mainThread;
  uint32_t ms;
  uint32_t tag;
};

// Runs on its own thread; arg belongs to the creator and must outlive the sleep and the post. The
// time posted is read after the sleep, so it shows when the sleep ended, not when the message was
// fetched.
uint32_t PLAT_CALLBACK SleepThenPostProc(void *arg) {
  auto *p = static_cast<SleepThenPost *>(arg);
  PlatSleep(p->ms);
  PlatPostThreadMessage(p->mainThread, PLAT_WM_USER, p->tag,
                        static_cast<intptr_t>(std::llround(SimNowMs())));
  return 0;
}

TEST(SimClock, SleepsEndInDeadlineOrderAtTheirVirtualTimes) {
  const double t0 = SimNowMs();
  const uint32_t me = PlatGetCurrentThreadId();
  // The longer sleep is started first, so that messages in order of creation would fail the test.
  SleepThenPost late{me, 300, 1}, early{me, 100, 2};
  PlatHandle a = PlatCreateThread(SleepThenPostProc, &late, nullptr);
  PlatHandle b = PlatCreateThread(SleepThenPostProc, &early, nullptr);
  PlatMsg m1, m2;
  ASSERT_EQ(PlatGetMessage(&m1), 1);
  ASSERT_EQ(PlatGetMessage(&m2), 1);
  EXPECT_EQ(m1.wParam, 2u);
  EXPECT_EQ(m1.lParam, std::llround(t0) + 100);
  EXPECT_EQ(m2.wParam, 1u);
  EXPECT_EQ(m2.lParam, std::llround(t0) + 300);
  EXPECT_EQ(PlatWaitForSingleObject(a, PLAT_INFINITE), PLAT_WAIT_OBJECT_0);
  EXPECT_EQ(PlatWaitForSingleObject(b, PLAT_INFINITE), PLAT_WAIT_OBJECT_0);
  PlatCloseHandle(a);
  PlatCloseHandle(b);
}

// Set by the foreign thread once its 40 ms sleep is over, and read by the main thread in between.
std::atomic<int> gForeignSlept{0};

TEST(SimClock, StandsStillWhileAKnownThreadRuns) {
  PlatSleep(1); // the main thread is known from its first call on
  const int64_t t0 = SimNowNs();
  SleepThenPost p{PlatGetCurrentThreadId(), 5, 7};
  PlatHandle t = PlatCreateThread(SleepThenPostProc, &p, nullptr);
  // Real time passes, virtual time does not: the main thread runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(SimNowNs(), t0);
  PlatMsg m;
  ASSERT_EQ(PlatGetMessage(&m), 1);
  // Waiting for the message let the clock go on, and it stopped exactly at the sleeper's deadline,
  // 5,000,000 ns later.
  EXPECT_EQ(SimNowNs(), t0 + 5 * 1000000);
  PlatWaitForSingleObject(t, PLAT_INFINITE);
  PlatCloseHandle(t);

  // A thread the platform did not make joins it at its first call (here the
  // post; until then the platform cannot wait for it).
  const uint32_t me = PlatGetCurrentThreadId();
  std::thread foreign([me] {
    PlatPostThreadMessage(me, PLAT_WM_USER, 0, 0);
    PlatSleep(40);
    gForeignSlept = 1;
  });
  // Receiving the post proves that the foreign thread has joined. Without this wait the clock
  // could move on before the thread is known, and its 40 ms would count from a later time.
  ASSERT_EQ(PlatGetMessage(&m), 1);
  // 20 ms falls short of the 40 ms sleep; the 30 ms after it bring the total to 50 and end it.
  SimRunFor(20);
  EXPECT_EQ(gForeignSlept.load(), 0);
  SimRunFor(30);
  EXPECT_EQ(gForeignSlept.load(), 1);
  foreign.join();
}

uint32_t PLAT_CALLBACK SetAfter50(void *event) {
  PlatSleep(50);
  PlatSetEvent(event);
  return 0;
}

TEST(SimWaits, TimeOutOrEndAtTheSignal) {
  PlatHandle e = PlatCreateEvent();
  ASSERT_NE(e, nullptr);
  int64_t t0 = SimNowNs();
  // A timeout of 0 only polls, so no virtual time passes; the 250 ms wait below uses up its whole
  // timeout.
  EXPECT_EQ(PlatWaitForSingleObject(e, 0), PLAT_WAIT_TIMEOUT);
  EXPECT_EQ(SimNowNs(), t0);
  EXPECT_EQ(PlatWaitForSingleObject(e, 250), PLAT_WAIT_TIMEOUT);
  EXPECT_EQ(SimNowNs(), t0 + 250 * 1000000);

  t0 = SimNowNs();
  PlatHandle t = PlatCreateThread(SetAfter50, e, nullptr);
  PlatHandle both[2] = {t, e};
  // The event is at index 1 and ends the wait at 50 ms, well before the 1000 ms limit.
  EXPECT_EQ(PlatWaitForMultipleObjects(2, both, 1000), PLAT_WAIT_OBJECT_0 + 1);
  EXPECT_EQ(SimNowNs(), t0 + 50 * 1000000);
  // Manual reset: stays signalled; with both signalled the lowest index wins.
  EXPECT_EQ(PlatWaitForSingleObject(t, PLAT_INFINITE), PLAT_WAIT_OBJECT_0);
  EXPECT_EQ(PlatWaitForMultipleObjects(2, both, 0), PLAT_WAIT_OBJECT_0);
  PlatResetEvent(e);
  EXPECT_EQ(PlatWaitForSingleObject(e, 0), PLAT_WAIT_TIMEOUT);

  PlatHandle bad[2] = {e, nullptr};
  EXPECT_EQ(PlatWaitForMultipleObjects(2, bad, 0), PLAT_WAIT_FAILED);
  // A wait takes 1 to 64 handles. The array holds two, so a count of 65 has to be refused before
  // the entries are read.
  EXPECT_EQ(PlatWaitForMultipleObjects(0, both, 0), PLAT_WAIT_FAILED);
  EXPECT_EQ(PlatWaitForMultipleObjects(65, both, 0), PLAT_WAIT_FAILED);
  EXPECT_EQ(PlatCloseHandle(t), 1);
  EXPECT_EQ(PlatCloseHandle(e), 1);
  // A closed handle is no longer valid: waiting on it fails, and closing it again returns 0.
  EXPECT_EQ(PlatWaitForSingleObject(e, 0), PLAT_WAIT_FAILED);
  EXPECT_EQ(PlatCloseHandle(e), 0);
}

uint32_t PLAT_CALLBACK EchoUntilQuit(void *) {
  PlatMsg m;
  int n = 0;
  // The quit message makes PlatGetMessage return 0, which ends the loop without being counted.
  while (PlatGetMessage(&m) > 0)
    ++n;
  return static_cast<uint32_t>(n);
}

TEST(SimThreads, MessagesQueueFromCreationAndQuitEndsTheLoop) {
  uint32_t id = 0;
  PlatHandle t = PlatCreateThread(EchoUntilQuit, nullptr, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, PlatGetCurrentThreadId());
  // These posts may come before the new thread has run at all; they succeed because its queue
  // exists from creation.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(PlatPostThreadMessage(id, 1029, 0, 0), 1);
  EXPECT_EQ(PlatPostThreadMessage(id, PLAT_WM_QUIT, 0, 0), 1);
  EXPECT_EQ(PlatWaitForSingleObject(t, 1000), PLAT_WAIT_OBJECT_0);
  EXPECT_EQ(PlatPostThreadMessage(id, 1029, 0, 0), 0); // it has ended
  EXPECT_EQ(PlatPostThreadMessage(0xDEAD, 1029, 0, 0), 0);
  PlatCloseHandle(t);
}

PlatCriticalSection gSection;

// The argument is the main thread's id itself, carried in the pointer, not an address. The time is
// taken inside the section, so the message tells when the section was obtained.
uint32_t PLAT_CALLBACK EnterAndReport(void *mainThread) {
  PlatEnterCriticalSection(&gSection);
  PlatPostThreadMessage(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mainThread)),
                        PLAT_WM_USER, 0, static_cast<intptr_t>(std::llround(SimNowMs())));
  PlatLeaveCriticalSection(&gSection);
  return 0;
}

TEST(SimThreads, CriticalSectionIsRecursiveAndItsWaitLetsTimePass) {
  PlatInitializeCriticalSection(&gSection);
  // Entered twice, so it takes two leaves to free it. The first comes at 10 ms and the second at
  // 20 ms; the other thread must get in at t0 + 20, not t0 + 10.
  PlatEnterCriticalSection(&gSection);
  PlatEnterCriticalSection(&gSection);
  const int64_t t0 = std::llround(SimNowMs());
  PlatHandle t = PlatCreateThread(
      EnterAndReport, reinterpret_cast<void *>(static_cast<uintptr_t>(PlatGetCurrentThreadId())),
      nullptr);
  PlatSleep(10); // the other thread waits for the section meanwhile
  PlatLeaveCriticalSection(&gSection);
  PlatSleep(10); // still held once
  PlatLeaveCriticalSection(&gSection);
  EXPECT_EQ(PlatWaitForSingleObject(t, PLAT_INFINITE), PLAT_WAIT_OBJECT_0);
  PlatMsg m;
  ASSERT_EQ(PlatGetMessage(&m), 1);
  EXPECT_EQ(m.lParam, t0 + 20);
  PlatCloseHandle(t);
  // Deleted only after the wait above has shown that the other thread is done with it.
  PlatDeleteCriticalSection(&gSection);
}

TEST(SimDeathTest, EveryThreadWaitingWithoutADeadlineIsReported) {
  // This style runs the test again in a new process, so the child does not inherit the state of
  // threads from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The only thread waits for an event that nobody sets. There is no deadline to which virtual
  // time could move, so the process must end with the message instead of hanging.
  EXPECT_DEATH(
      {
        PlatHandle e = PlatCreateEvent();
        PlatWaitForSingleObject(e, PLAT_INFINITE);
      },
      "deadlock");
}

TEST(SimTicks, StepByTheGranularityAndWrap) {
  SimConfig c;
  c.granularityMs = 15.625;
  SimConfigure(c);
  std::vector<uint32_t> steps;
  uint32_t last = PlatGetTickCount();
  for (int ms = 0; ms < 1000; ++ms) {
    SimRunFor(1);
    const uint32_t now = PlatGetTickCount();
    // The unsigned difference is also right when the counter wraps between two readings.
    if (now != last)
      steps.push_back(now - last);
    last = now;
  }
  // 1000 / 15.625 is 64 steps, or 63 when one falls just outside the span. Ticks are whole
  // milliseconds, so the steps vary: 15.625 reads as 15 and 31.25 as 31, a step of 16.
  ASSERT_GE(steps.size(), 63u);
  ASSERT_LE(steps.size(), 64u);
  for (uint32_t s : steps)
    EXPECT_TRUE(s == 15 || s == 16) << s;

  // Puts the default settings back, so the coarse steps do not carry over. The counter then starts
  // 16 below 2^32, and 32 ms take it through 0 to 16.
  SimConfigure(SimConfig{});
  SimSetTickCount(0xFFFFFFF0u);
  SimRunFor(32);
  EXPECT_EQ(PlatGetTickCount(), 0x10u);
}

TEST(SimRegistry, ValuesByCaseInsensitivePathAndName) {
  SimRegistryClear();
  SimRegistrySetDword(QUINDEL_DEFAULT_SETTINGS_KEY, "PlayPCM", 0);
  PlatHandle key = nullptr;
  EXPECT_EQ(PlatRegOpenKeyRead("Software\\Nowhere", &key), PLAT_ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(PlatRegOpenKeyRead("software\\tessaro\\vantrel", &key), PLAT_ERROR_SUCCESS);
  // Filled with nines, so that the zeros checked below must come from the stored value.
  uint8_t data[4] = {9, 9, 9, 9};
  // A size of 2 is too small for a DWORD: the first query reports so and sets size to the 4 bytes
  // needed, which the second query then passes in.
  uint32_t type = 0, size = 2;
  EXPECT_EQ(PlatRegQueryValue(key, "playpcm", &type, data, &size), PLAT_ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(PlatRegQueryValue(key, "PLAYPCM", &type, data, &size), PLAT_ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<uint32_t>(PLAT_REG_DWORD));
  EXPECT_EQ(data[0] | data[1] | data[2] | data[3], 0);
  EXPECT_EQ(PlatRegQueryValue(key, "AdjustAudio", &type, data, &size), PLAT_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(PlatRegCloseKey(key), PLAT_ERROR_SUCCESS);
}

TEST(SimMemory, ZeroFilledAndLockCounted) {
  PlatHandle m = PlatGlobalAlloc(64);
  ASSERT_NE(m, nullptr);
  auto *p = static_cast<uint8_t *>(PlatGlobalLock(m));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0] | p[63], 0);
  // After a single lock this brings the count to 0, and that count is the result, not a failure.
  EXPECT_EQ(PlatGlobalUnlock(m), 0);
  // A null result means the block was freed; from here on p is invalid and the handle can no
  // longer be locked.
  EXPECT_EQ(PlatGlobalFree(m), nullptr);
  EXPECT_EQ(PlatGlobalLock(m), nullptr);
}

} // namespace

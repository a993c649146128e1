// Threads and their message queues: posting at once after creation, strict
// posting order across threads, the WM_QUIT rule, unknown and ended
// threads, queues of threads the platform did not create, thread handles.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_diag.h"
#include "support/fault_injector.h"

namespace {

// A thread that records every message until GetMessage returns 0.
struct Receiver {
  std::vector<PlatMsg> got;
  std::vector<int> results;
  uint32_t ownId = 0;
  PlatHandle ready = nullptr; // when set, the receiver waits for it first
};

uint32_t PLAT_CALLBACK ReceiveUntilQuit(void *arg) {
  Receiver *r = static_cast<Receiver *>(arg);
  r->ownId = PlatGetCurrentThreadId();
  if (r->ready)
    PlatWaitForSingleObject(r->ready, PLAT_INFINITE);
  PlatMsg msg;
  for (;;) {
    int result = PlatGetMessage(&msg);
    r->got.push_back(msg);
    r->results.push_back(result);
    if (result <= 0)
      return 7;
  }
}

uint32_t PLAT_CALLBACK ReturnAtOnce(void *) {
  return 0;
}

class ThreadsTest : public ::testing::Test {
protected:
  void SetUp() override {
    FaultReset();
    threadsBefore_ = PlatDiagLiveThreads();
  }
  void TearDown() override {
    EXPECT_EQ(PlatDiagLiveThreads(), threadsBefore_);
    FaultReset();
  }
  void Join(PlatHandle thread) {
    ASSERT_EQ(PlatWaitForSingleObject(thread, 10000), PLAT_WAIT_OBJECT_0);
    EXPECT_NE(PlatCloseHandle(thread), 0);
  }
  int threadsBefore_ = 0;
};

TEST_F(ThreadsTest, MessagesPostedAtOnceArriveInOrderAndQuitEndsTheLoop) {
  Receiver r;
  uint32_t id = 0;
  PlatHandle thread = PlatCreateThread(ReceiveUntilQuit, &r, &id);
  ASSERT_NE(thread, nullptr);
  ASSERT_NE(id, 0u);
  for (uint32_t i = 0; i < 300; ++i)
    ASSERT_NE(PlatPostThreadMessage(id, PLAT_WM_USER + 2 + i % 4, i, -static_cast<intptr_t>(i)), 0);
  ASSERT_NE(PlatPostThreadMessage(id, PLAT_WM_QUIT, 5, 6), 0);
  Join(thread);
  EXPECT_EQ(r.ownId, id);
  ASSERT_EQ(r.got.size(), 301u);
  for (uint32_t i = 0; i < 300; ++i) {
    EXPECT_EQ(r.got[i].message, PLAT_WM_USER + 2 + i % 4);
    EXPECT_EQ(r.got[i].wParam, i);
    EXPECT_EQ(r.got[i].lParam, -static_cast<intptr_t>(i));
    EXPECT_GT(r.results[i], 0);
  }
  EXPECT_EQ(r.got[300].message, static_cast<uint32_t>(PLAT_WM_QUIT));
  EXPECT_EQ(r.got[300].wParam, 5u);
  EXPECT_EQ(r.results[300], 0);
}

// Posts from several threads, each taking a shared ticket just before it
// posts under the same lock: the receiver must see the tickets in order.
TEST_F(ThreadsTest, PostsFromSeveralThreadsKeepTheirGlobalOrder) {
  Receiver r;
  uint32_t id = 0;
  PlatHandle thread = PlatCreateThread(ReceiveUntilQuit, &r, &id);
  ASSERT_NE(thread, nullptr);
  std::mutex ticketLock;
  uintptr_t nextTicket = 0;
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p)
    posters.emplace_back([&, p] {
      for (int i = 0; i < 500; ++i) {
        std::lock_guard<std::mutex> lock(ticketLock);
        PlatPostThreadMessage(id, PLAT_WM_USER, nextTicket++, p);
      }
    });
  for (std::thread &t : posters)
    t.join();
  PlatPostThreadMessage(id, PLAT_WM_QUIT, 0, 0);
  Join(thread);
  ASSERT_EQ(r.got.size(), 2001u);
  for (uintptr_t i = 0; i < 2000; ++i)
    ASSERT_EQ(r.got[i].wParam, i) << "message " << i;
}

TEST_F(ThreadsTest, PostingToUnknownOrEndedThreadFails) {
  uint32_t id = 0;
  PlatHandle thread = PlatCreateThread(ReturnAtOnce, nullptr, &id);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(PlatWaitForSingleObject(thread, 10000), PLAT_WAIT_OBJECT_0);
  EXPECT_EQ(PlatPostThreadMessage(id, PLAT_WM_USER, 0, 0), 0);
  EXPECT_NE(PlatCloseHandle(thread), 0);
  EXPECT_EQ(PlatPostThreadMessage(0, PLAT_WM_USER, 0, 0), 0);
  EXPECT_EQ(PlatPostThreadMessage(0xDEADBEEFu, PLAT_WM_USER, 0, 0), 0);
}

TEST_F(ThreadsTest, ThreadHandleIsSignalledOnlyWhenTheThreadHasEnded) {
  PlatHandle go = PlatCreateEvent();
  Receiver r;
  r.ready = go;
  uint32_t id = 0;
  PlatHandle thread = PlatCreateThread(ReceiveUntilQuit, &r, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(PlatWaitForSingleObject(thread, 50), static_cast<uint32_t>(PLAT_WAIT_TIMEOUT));
  PlatPostThreadMessage(id, PLAT_WM_QUIT, 0, 0);
  PlatHandle both[2] = {go, thread};
  PlatSetEvent(go);
  EXPECT_EQ(PlatWaitForMultipleObjects(2, both, 0), PLAT_WAIT_OBJECT_0); // the event, index 0
  Join(thread);
  EXPECT_EQ(PlatSetEvent(thread), 0); // a thread handle is not an event
  PlatCloseHandle(go);
}

// A thread that ends while its handle is still open stays counted until
// the handle is closed; a handle closed at once leaves the thread running.
TEST_F(ThreadsTest, ThreadObjectLivesWhileRunningOrHandleOpen) {
  PlatHandle go = PlatCreateEvent();
  Receiver r;
  r.ready = go;
  uint32_t id = 0;
  PlatHandle thread = PlatCreateThread(ReceiveUntilQuit, &r, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(PlatCloseHandle(thread), 0);
  EXPECT_EQ(PlatDiagLiveThreads(), threadsBefore_ + 1);
  EXPECT_NE(PlatPostThreadMessage(id, PLAT_WM_QUIT, 0, 0), 0);
  PlatSetEvent(go);
  for (int i = 0; i < 1000 && PlatDiagLiveThreads() != threadsBefore_; ++i)
    PlatSleep(5);
  EXPECT_EQ(PlatDiagLiveThreads(), threadsBefore_);
  PlatCloseHandle(go);
}

// The test's own thread was not made by PlatCreateThread: its queue exists
// once it has asked for its identifier.
TEST_F(ThreadsTest, ForeignThreadReceivesPostsAfterAskingItsId) {
  uint32_t self = PlatGetCurrentThreadId();
  ASSERT_NE(self, 0u);
  EXPECT_EQ(PlatGetCurrentThreadId(), self);
  std::thread poster([self] {
    for (uintptr_t i = 0; i < 3; ++i)
      PlatPostThreadMessage(self, PLAT_WM_USER + 1, i, 0);
    PlatPostThreadMessage(self, PLAT_WM_QUIT, 0, 0);
  });
  PlatMsg msg;
  for (uintptr_t i = 0; i < 3; ++i) {
    ASSERT_EQ(PlatGetMessage(&msg), 1);
    EXPECT_EQ(msg.wParam, i);
  }
  EXPECT_EQ(PlatGetMessage(&msg), 0);
  poster.join();
}

TEST_F(ThreadsTest, ForeignThreadQueueGoesWithTheThread) {
  uint32_t id = 0;
  std::thread other([&id] { id = PlatGetCurrentThreadId(); });
  other.join();
  ASSERT_NE(id, 0u);
  EXPECT_NE(id, PlatGetCurrentThreadId());
  EXPECT_EQ(PlatPostThreadMessage(id, PLAT_WM_USER, 0, 0), 0);
}

TEST_F(ThreadsTest, FullQueueRefusesPostsUntilDrained) {
  PlatHandle go = PlatCreateEvent();
  Receiver r;
  r.ready = go;
  uint32_t id = 0;
  PlatHandle thread = PlatCreateThread(ReceiveUntilQuit, &r, &id);
  int accepted = 0;
  while (accepted < 20000 && PlatPostThreadMessage(id, PLAT_WM_USER, 0, 0))
    ++accepted;
  EXPECT_EQ(accepted, 10000);
  PlatSetEvent(go);
  // The receiver drains; the quit goes in as soon as there is room.
  while (!PlatPostThreadMessage(id, PLAT_WM_QUIT, 0, 0))
    PlatSleep(1);
  Join(thread);
  EXPECT_EQ(r.got.size(), 10001u);
  PlatCloseHandle(go);
}

TEST_F(ThreadsTest, InjectedFailuresOfCreateAndPost) {
  uint32_t id = 12345;
  FaultFailNth(PLAT_FAULT_CREATE_THREAD, 1);
  EXPECT_EQ(PlatCreateThread(ReturnAtOnce, nullptr, &id), nullptr);
  EXPECT_EQ(id, 12345u);
  EXPECT_EQ(PlatDiagLiveThreads(), threadsBefore_);

  Receiver r;
  PlatHandle thread = PlatCreateThread(ReceiveUntilQuit, &r, &id);
  ASSERT_NE(thread, nullptr);
  FaultFailNth(PLAT_FAULT_POST_MESSAGE, 2);
  EXPECT_NE(PlatPostThreadMessage(id, PLAT_WM_USER, 1, 0), 0);
  EXPECT_EQ(PlatPostThreadMessage(id, PLAT_WM_USER, 2, 0), 0);
  EXPECT_NE(PlatPostThreadMessage(id, PLAT_WM_USER, 3, 0), 0);
  EXPECT_NE(PlatPostThreadMessage(id, PLAT_WM_QUIT, 0, 0), 0);
  Join(thread);
  ASSERT_EQ(r.got.size(), 3u);
  EXPECT_EQ(r.got[0].wParam, 1u);
  EXPECT_EQ(r.got[1].wParam, 3u);
}

TEST(MessagesTest, GetMessageWithoutRecordFailsAndWindowlessCallsDoNothing) {
  EXPECT_EQ(PlatGetMessage(nullptr), -1);
  PlatMsg msg{PLAT_WM_USER, 0, 0};
  EXPECT_EQ(PlatTranslateMessage(&msg), 0);
  EXPECT_EQ(PlatDispatchMessage(&msg), 0);
}

} // namespace

// What `top -H`, `ps -L` and a debugger show for a thread: its name, cut to
// the kernel's 15 characters; a null name leaves the old one.
TEST(ThreadNamesTest, TheCallingThreadTakesItsNameCutToFifteenCharacters) {
  const struct {
    const char *given;
    const char *shown;
  } cases[] = {{"quindel-worker", "quindel-worker"},
               {"quindel-a-very-long-name", "quindel-a-very-"},
               {nullptr, "quindel-a-very-"}};
  std::thread([&cases] {
    for (const auto &c : cases) {
      PlatNameThread(c.given);
      char shown[32] = {};
      ASSERT_EQ(pthread_getname_np(pthread_self(), shown, sizeof shown), 0);
      EXPECT_STREQ(shown, c.shown) << (c.given ? c.given : "(null)");
    }
  }).join();
}

/*
 * framer_threads_test.cpp - the pending adjustment changed from several
 * threads while the framer runs: no update is lost, and the lock is held
 * for the update alone.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "framer_fixture.h"
#include "quindel.h"

namespace {

TEST_F(FramerTest, ConcurrentChangesWhileFramingLoseNoUpdate) {
  constexpr int kRaisers = 3, kLowerers = 2, kCalls = 20000;
  std::atomic<int> running{kRaisers + kLowerers};
  std::vector<std::thread> threads;
  for (int t = 0; t < kRaisers + kLowerers; ++t)
    threads.emplace_back([&, raise = t < kRaisers] {
      for (int i = 0; i < kCalls; ++i)
        raise ? QUINDEL_IncreaseSampleCount(1) : QUINDEL_DecreaseSampleCount(1);
      --running;
    });
  long pieces = 0;
  while (running.load() > 0 || pieces < 2000) {
    Feed(24);
    ++pieces;
  }
  for (std::thread &t : threads)
    t.join();

  const int32_t inserted = gState._iInsertedCount, dropped = gState._iDroppedCount;
  EXPECT_EQ(Pending(), (kRaisers - kLowerers) * kCalls - inserted + dropped);
  // At most one insertion and one drop per piece: both in one piece when
  // another thread takes the pending value across 0 between the two tests.
  EXPECT_LE(inserted, pieces);
  EXPECT_LE(dropped, pieces);
  // Every byte is accounted for: the pieces, plus the duplicates, minus the drops.
  const long bytes = static_cast<long>(sink::frames.size()) * kPcmFrameBytes + gState._iAccumBytes;
  EXPECT_EQ(bytes, pieces * 96 + 4L * (inserted - dropped));
}

TEST_F(FramerTest, AnotherThreadCanChangeThePendingValueWhileAFrameIsHandled) {
  static std::atomic<bool> changed; // outlives a host thread that comes too late
  changed = false;
  sink::duringFrame = [] {
    std::thread host([] {
      QUINDEL_IncreaseSampleCount(5);
      changed = true;
    });
    host.detach();
    // A framer that kept the lock over the frame would keep the host out.
    for (int i = 0; i < 2000 && !changed.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  Hold(4512);
  Feed(24);
  ASSERT_EQ(sink::frames.size(), 1u);
  EXPECT_TRUE(changed.load());
  EXPECT_EQ(Pending(), 5);
  sink::duringFrame = nullptr;
}

} // namespace

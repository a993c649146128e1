/*
 * playback_threads_test.cpp - the library called from the worker, a
 * callback thread and host threads at once (the sanitizers watch).
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "playback/playback_fixture.h"

namespace {

TEST_F(PlaybackTest, AcceptsCallsFromEveryThreadAtOnce) {
  ASSERT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_OK);
  std::atomic<bool> stop{false};
  std::atomic<int> added{0};
  std::thread worker([&] {
    auto f = NumberedFrame(1);
    while (!stop)
      if (PLAYPCM_AddBuffer(f.data()) == PLAYPCM_OK)
        ++added;
  });
  std::thread callback([&] {
    while (!stop) {
      PLAYPCM_GetPosition();
      testclock::Advance(1);
    }
  });
  std::thread host([&] {
    for (int i = 0; i < 300; ++i) {
      PLAYPCM_Pause();
      PLAYPCM_Restart();
      PLAYPCM_Reset();
    }
  });
  for (int i = 0; i < 100; ++i) { // set-up and release race the others
    PLAYPCM_Close();
    PLAYPCM_Init(kFrameBytes, 500);
  }
  host.join();
  // The library is set up again now: give the worker time to be scheduled.
  for (int i = 0; i < 2000 && added.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  worker.join();
  callback.join();
  EXPECT_GT(added.load(), 0);
}

} // namespace

/*
 * monitor_release_test.cpp - releasing and setting up the monitor during a
 * capture, twice in a row, after a failed allocation, and while the worker
 * runs frame steps.
 */
#include <atomic>
#include <thread>

#include "monitor/monitor_fixture.h"

namespace {

TEST_F(MonitorTest, ReleaseDuringACaptureSilencesTheMonitor) {
  Open(1);
  QUINDEL_StartPlayPCM();
  Record(1, 50);
  size_t played = Played().size();
  fakes::Script("PLAYPCM_Close", {3});
  EXPECT_EQ(QUINDEL_StartPlayBack(), 3);
  EXPECT_EQ(testplat::LiveBlocks(), 0);
  Record(51, 60); // would copy into freed blocks and hand frames to a closed library
  auto f = NumberedFrame(61);
  MonitorPreviewFrame(f.data());
  UpdateMonitorLag();
  EXPECT_EQ(QUINDEL_PausePlayPCM(), 0);
  EXPECT_EQ(QUINDEL_RestartPlayPCM(), 0);
  EXPECT_EQ(Played().size(), played);
  EXPECT_EQ(fakes::CountOf("PLAYPCM_GetPosition"), 0u);
  EXPECT_EQ(fakes::CountOf("PLAYPCM_Pause"), 0u);
  EXPECT_EQ(fakes::CountOf("PLAYPCM_Restart"), 0u);
}

TEST_F(MonitorTest, ReleaseTwiceFreesOnceAndClosesOnce) {
  Open(1);
  EXPECT_EQ(QUINDEL_StartPlayBack(), 0);
  EXPECT_EQ(CloseMonitor(), 0); // Close after QUINDEL_StartPlayBack
  EXPECT_EQ(testplat::Frees(), 500);
  EXPECT_EQ(fakes::CountOf("PLAYPCM_Close"), 1u);
}

TEST_F(MonitorTest, SetUpWhileSetUpStartsAfresh) {
  Open(1);
  QUINDEL_StartPlayPCM();
  Record(1, 40);
  fakes::Reset();
  fakes::Script("PLAYPCM_Init", {5});
  EXPECT_EQ(QUINDEL_StopPlayBack(), 5);
  EXPECT_EQ(testplat::LiveBlocks(), 500);
  EXPECT_EQ(testplat::Frees(), 500);
  EXPECT_EQ(fakes::Ops(), (std::vector<std::string>{"PLAYPCM_Close", "PLAYPCM_Init"}));
  EXPECT_EQ(gState._iPlayMode.load(), 0);
  EXPECT_EQ(gState._iStoredFrames, 0);
  EXPECT_EQ(gState._iPreRollFrames, 0);
}

/* The playback library counts from 0 after a new set-up: playback's start
 * tick and the ring start again too, so the replay is in order and the lag
 * check measures from the new start. */
TEST_F(MonitorTest, SetUpAgainDuringRingReplayRestartsPlayback) {
  Open(1);
  QUINDEL_StartPlayPCM();
  Record(1, 100); // the replay index has reached 30 of a ring of 35
  QUINDEL_StartPlayBack();
  EXPECT_EQ(QUINDEL_StopPlayBack(), 0);
  fakes::Reset();
  QUINDEL_StartPlayPCM();
  Record(201, 235);
  testplat::SetTick(500000);
  Record(236, 240);
  EXPECT_EQ(Played(), Range(201, 205));
  EXPECT_EQ(gState._dwPlayStartTick.load(), 500000u);
  testplat::SetTick(501000);
  fakes::Script("PLAYPCM_GetPosition", {44100});
  UpdateMonitorLag();
  EXPECT_EQ(gState._bMonitorLag.load(), 0);
}

TEST_F(MonitorTest, PauseAndRestartPassTheLibraryResults) {
  Open(1);
  fakes::Script("PLAYPCM_Pause", {4});
  fakes::Script("PLAYPCM_Restart", {6});
  EXPECT_EQ(QUINDEL_PausePlayPCM(), 4);
  EXPECT_EQ(QUINDEL_RestartPlayPCM(), 6);
}

struct FailCase {
  const char *name;
  int failAlloc;
  int failLock;
};

void PrintTo(const FailCase &c, std::ostream *os) {
  *os << c.name;
}

class MonitorFailedSetUpTest : public MonitorTest,
                               public ::testing::WithParamInterface<FailCase> {};

TEST_P(MonitorFailedSetUpTest, LeavesTheMonitorSilentAndTakesNothing) {
  testplat::FailAllocAt(GetParam().failAlloc);
  testplat::FailLockAt(GetParam().failLock);
  EXPECT_EQ(OpenMonitor(), ERR_NO_MEMORY);
  EXPECT_EQ(testplat::LiveBlocks(), 0);
  EXPECT_EQ(fakes::CountOf("PLAYPCM_Init"), 0u);
  QUINDEL_StartPlayPCM();
  Record(1, 60);
  auto f = NumberedFrame(61);
  MonitorPreviewFrame(f.data());
  EXPECT_TRUE(Played().empty());
  EXPECT_EQ(CloseMonitor(), 0);
  EXPECT_EQ(fakes::CountOf("PLAYPCM_Close"), 0u);
  EXPECT_EQ(QUINDEL_StopPlayBack(), 0); // a later set-up succeeds
  EXPECT_EQ(testplat::LiveBlocks(), 500);
}

INSTANTIATE_TEST_SUITE_P(Allocation, MonitorFailedSetUpTest,
                         ::testing::Values(FailCase{"FirstBlock", 1, 0},
                                           FailCase{"Block200", 200, 0},
                                           FailCase{"LastBlock", 500, 0},
                                           FailCase{"LockOfBlock300", 0, 300}),
                         [](const auto &info) { return std::string(info.param.name); });

/* The host releases and sets up the monitor while the worker records and
 * the callback thread checks the lag: no step may use a freed block or a
 * closed library (the sanitizers see the first; the fake sees the second). */
TEST_F(MonitorTest, ReleaseAndSetUpRaceTheFrameSteps) {
  Open(1);
  QUINDEL_StartPlayPCM();
  fakes::Reset(); // recorded from here on: the library is initialised
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    auto f = NumberedFrame(7);
    while (!stop.load())
      MonitorRecordFrame(f.data());
  });
  std::thread callback([&] {
    while (!stop.load())
      UpdateMonitorLag();
  });
  for (int i = 0; i < 50; ++i) {
    QUINDEL_StartPlayBack();
    QUINDEL_StopPlayBack();
    QUINDEL_StartPlayPCM();
  }
  stop = true;
  worker.join();
  callback.join();
  // Every call reached the library between an Init and its Close.
  int depth = 1;
  for (const auto &op : fakes::Ops()) {
    if (op == "PLAYPCM_Init")
      ++depth;
    else if (op == "PLAYPCM_Close")
      --depth;
    else
      EXPECT_EQ(depth, 1) << op << " reached a closed library";
    ASSERT_GE(depth, 0);
    ASSERT_LE(depth, 1);
  }
}

} // namespace

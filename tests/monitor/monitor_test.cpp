/*
 * monitor_test.cpp - what the monitor plays, and when: preview, the store,
 * the pre-roll, ring replay and flush-then-direct play.
 */
#include "monitor/monitor_fixture.h"

namespace {

// Values of the play method passed to Open: ring replay plays the stored frames one per recorded
// frame, while flush hands the whole store over at once and then plays frames directly.
constexpr uint32_t kRing = 1;
constexpr uint32_t kFlush = 0;

TEST_F(MonitorTest, WithPlayPcmOffNothingReachesTheLibrary) {
  gSettings.PlayPCM = 0;
  EXPECT_EQ(OpenMonitor(), 0);
  auto f = NumberedFrame(1);
  MonitorPreviewFrame(f.data());
  MonitorRecordFrame(f.data());
  UpdateMonitorLag();
  EXPECT_EQ(QUINDEL_PausePlayPCM(), 0);
  EXPECT_EQ(QUINDEL_RestartPlayPCM(), 0);
  // Despite the names, QUINDEL_StopPlayBack sets the monitor up and QUINDEL_StartPlayBack releases
  // it; with PlayPCM at 0 both return 0 without doing either.
  EXPECT_EQ(QUINDEL_StopPlayBack(), 0);
  EXPECT_EQ(QUINDEL_StartPlayBack(), 0);
  EXPECT_EQ(CloseMonitor(), 0);
  EXPECT_TRUE(fakes::Calls().empty());
  EXPECT_EQ(testplat::Allocations(), 0);
  QUINDEL_StartPlayPCM(); // sets the mode all the same
  EXPECT_EQ(gState._iPlayMode.load(), 1);
}

TEST_F(MonitorTest, SetUpTakesFiveHundredBlocksAndReportsInit) {
  fakes::Script("PLAYPCM_Init", {7});
  EXPECT_EQ(OpenMonitor(), 7);
  // A nonzero result from PLAYPCM_Init is passed on, but the blocks stay allocated until the
  // close.
  EXPECT_EQ(testplat::LiveBlocks(), 500);
  ASSERT_EQ(fakes::CallsOf("PLAYPCM_Init").size(), 1u);
  EXPECT_EQ(fakes::CallsOf("PLAYPCM_Init")[0].args, (std::vector<int64_t>{4608, 500}));
  fakes::Script("PLAYPCM_Close", {9});
  EXPECT_EQ(CloseMonitor(), 9);
  EXPECT_EQ(testplat::LiveBlocks(), 0);
}

TEST_F(MonitorTest, PreviewPlaysFromTheFirstFrameAndTakesItsTick) {
  Open(kRing);
  testplat::SetTick(5000);
  for (uint32_t n = 1; n <= 3; ++n) {
    auto f = NumberedFrame(n);
    MonitorPreviewFrame(f.data());
    testplat::AdvanceTick(26);
  }
  EXPECT_EQ(Played(), Range(1, 3));
  // The ticks at the three frames are 5000, 5026 and 5052; only the first frame sets the start
  // tick.
  EXPECT_EQ(gState._dwPlayStartTick.load(), 5000u);
  EXPECT_EQ(gState._iStoredFrames, 0);
}

TEST_F(MonitorTest, RecordWithoutStartPlayPcmStoresTheFirstFiveHundred) {
  Open(kRing);
  Record(1, 600);
  EXPECT_TRUE(Played().empty());
  EXPECT_EQ(gState._iStoredFrames, 500);
  // Both ends of the store: slot 0 holds frame 1 and slot 499 holds frame 500, so frames 501 to
  // 600 overwrote nothing.
  for (int slot : {0, 499})
    EXPECT_EQ(0, std::memcmp(gState._pMonitorFrame[slot], NumberedFrame(slot + 1).data(),
                             kPcmFrameBytes));
}

TEST_F(MonitorTest, StartPlayPcmAfterTenFramesPlaysFromFrameFortySix) {
  Open(kRing);
  Record(1, 10);
  QUINDEL_StartPlayPCM();
  Record(11, 44);
  EXPECT_EQ(gState._iPlayMode.load(), 1);
  Record(45, 45); // the 35th pre-roll frame: still stored, switches to playing
  EXPECT_EQ(gState._iPlayMode.load(), 2);
  EXPECT_EQ(gState._iStoredFrames, 45);
  EXPECT_TRUE(Played().empty());
  // The tick moves only after the switch to mode 2, which shows that the start tick comes from the
  // first frame played, not from the switch.
  testplat::SetTick(90000);
  Record(46, 46);
  EXPECT_EQ(Played(), Range(1, 1)); // slot 0 holds the capture's first frame
  EXPECT_EQ(gState._dwPlayStartTick.load(), 90000u);
}

TEST_F(MonitorTest, RingReplayHearsEveryFrameFortyFiveFramesLater) {
  Open(kRing);
  Record(1, 10);
  QUINDEL_StartPlayPCM();
  Record(11, 45);
  for (uint32_t n = 46; n <= 200; ++n) {
    Record(n, n);
    auto played = fakes::PlayedFrames();
    // Each recorded frame hands over exactly one: frame 46 brings out frame 1, and frame 200
    // brings out frame 155.
    ASSERT_EQ(played.size(), n - 45);
    ASSERT_EQ(played.back().tag, n - 45) << "while capturing frame " << n;
  }
  EXPECT_EQ(Played(), Range(1, 155)); // and each by its content
}

TEST_F(MonitorTest, StartPlayPcmAfterSixHundredFramesReplaysFromTheFirst) {
  Open(kRing);
  Record(1, 600);
  QUINDEL_StartPlayPCM();
  Record(601, 635); // pre-roll: the store is full, nothing is stored
  EXPECT_EQ(gState._iPlayMode.load(), 2);
  EXPECT_TRUE(Played().empty());
  // These are 501 playing frames: 636 to 1135 replay slots 0 to 499, each slot being refilled
  // after it is played, and 1136 reaches slot 0 again.
  Record(636, 1136);
  std::vector<uint32_t> expected = Range(1, 500);
  expected.push_back(636); // the ring of 500 comes round to what replaced slot 0
  EXPECT_EQ(Played(), expected);
}

TEST_F(MonitorTest, FlushHandsTheStoreOverThenPlaysEachFrameDirectly) {
  Open(kFlush);
  Record(1, 10);
  QUINDEL_StartPlayPCM();
  Record(11, 45);
  testplat::SetTick(70000);
  Record(46, 46); // the first playing frame: flushes 45, is itself dropped
  EXPECT_EQ(Played(), Range(1, 45));
  EXPECT_EQ(gState._dwPlayStartTick.load(), 70000u);
  // -1 marks the store as handed over, which sends the later frames directly to the library.
  EXPECT_EQ(gState._iStoredFrames, -1);
  Record(47, 50);
  std::vector<uint32_t> expected = Range(1, 45);
  for (uint32_t n = 47; n <= 50; ++n)
    expected.push_back(n);
  EXPECT_EQ(Played(), expected);
}

TEST_F(MonitorTest, SecondStartPlayPcmSilencesTheCapture) {
  Open(kRing);
  QUINDEL_StartPlayPCM();
  Record(1, 40);
  size_t played = Played().size();
  // Frames 1 to 35 are the pre-roll, so only 36 to 40 bring one out each.
  EXPECT_EQ(played, 5u);
  QUINDEL_StartPlayPCM();
  Record(41, 200); // the pre-roll count is past 35 and never reaches it again
  EXPECT_EQ(Played().size(), played);
  EXPECT_EQ(gState._iPlayMode.load(), 1);
}

TEST_F(MonitorTest, AfterTheFlushNothingIsStoredEvenBackInPreRoll) {
  Open(kFlush);
  QUINDEL_StartPlayPCM();
  // 35 pre-roll frames are stored, then frame 36 flushes them and is itself dropped.
  Record(1, 36);
  QUINDEL_StartPlayPCM();
  Record(37, 80);
  // The second start returns to mode 1, yet the pre-roll frames 37 to 80 leave the -1 as it is,
  // and none of them is played.
  EXPECT_EQ(gState._iStoredFrames, -1);
  EXPECT_EQ(Played(), Range(1, 35));
}

} // namespace

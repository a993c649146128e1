/*
 * callback_test.cpp - the completion callback: header order checks, the
 * first completion's lateness, and the measuring periods of the drift
 * controller.
 */
#include <cstdio>

#include "platform/platform.h"
#include "soundcard/soundcard_fixture.h"
#include "support/case_name.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Drives the completion callback by hand through a scripted device and checks the capture state,
// the log lines and the controller runs it leaves behind. A test starts the capture, completes
// queued headers with a chosen size and position, and has them processed so that they return to
// the queue. Completing without processing shows what the callback does alone. The log has to be
// opened before the completions whose lines are checked.
class HeaderOrder : public SoundCardTest {
protected:
  void SetUp() override {
    SoundCardTest::SetUp();
    seams::OpenLog();
    ASSERT_EQ(Start(), 0u);
  }
};

TEST_F(HeaderOrder, ZeroToNineteenThenZeroIsInOrder) {
  for (int i = 0; i < kWaveBuffers; ++i)
    CompleteAndProcess();
  // The last header, 19, is stored as -1, so that the next expected index, -1 + 1, is header 0 and
  // the wrap needs no special case.
  EXPECT_EQ(gState._iCurrentIndex, -1);
  EXPECT_EQ(gState._iLastIndex, -1);
  CompleteAndProcess(); // header 0 again
  EXPECT_EQ(gState._iCurrentIndex, 0);
  EXPECT_THAT(ErrorLines(), IsEmpty());
}

TEST_F(HeaderOrder, ASkippedHeaderIsLogged) {
  CompleteAndProcess();                      // header 0
  // The second argument is a position in the device's queue. Header 0 has gone to the back, so
  // position 0 is header 1 and position 1 is header 2.
  ASSERT_TRUE(scripted::Complete(kFull, 1)); // header 2 before header 1
  EXPECT_THAT(ErrorLines(), ElementsAre("Error!!!_iCurrentIndex: 2,_iLastIndex: 0\n"));
}

TEST_F(HeaderOrder, ABufferFilledButNeverReportedIsNamed) {
  ASSERT_TRUE(scripted::Complete(kFull)); // header 0, not handed back yet
  ASSERT_TRUE(scripted::Complete(kFull)); // header 1
  PCMREC_ProcessHeader(Header(1));        // only header 1 goes back to the device
  // The queue now holds headers 2 to 19 and then header 1, so its last position is header 1.
  // Header 0 is still marked done and is the one the loss line names.
  ASSERT_TRUE(scripted::Complete(kFull, scripted::QueuedCount() - 1)); // header 1 again
  EXPECT_THAT(ErrorLines(),
              ElementsAre("Error!!!_iCurrentIndex: 1,_iLastIndex: 1\n", "Error!! WHDR_DONE \n",
                          "Error!!!Loss-index;      0,dwBytesRecorded:  92160\n"));
}

TEST_F(HeaderOrder, AShortBufferOnHeaderNineteenIsLoggedWithIndexMinusOne) {
  for (int i = 0; i < kWaveBuffers - 1; ++i)
    CompleteAndProcess();
  CompleteAndProcess(92100);
  EXPECT_THAT(seams::LogLinesStartingWith("!=92160"),
              ElementsAre("!=92160:_iCurrentIndex:     -1,size:  92100\n"));
  // The total takes the bytes really recorded: 19 * 92160 + 92100 = 1843140.
  EXPECT_EQ(gState._dwTotalBytes.load(), 19u * kFull + 92100u);
}

// One lateness and what it should leave behind. Only the part above 600 ms is lost time: 600 gives
// none, 601 gives 1, and 2345 gives 1745.
struct LatenessCase {
  uint32_t afterOpenMs;
  int32_t lostTime;
  uint32_t lostMs;
};

void PrintTo(const LatenessCase &c, std::ostream *os) {
  *os << c.afterOpenMs << " ms";
}

class FirstCompletion : public SoundCardTest, public ::testing::WithParamInterface<LatenessCase> {};

// The tick clock is real: the start tick is set back by the wanted lateness
// right before the completion, and a run in which the tick moved meanwhile
// is tried again.
TEST_P(FirstCompletion, MoreThan600MsAfterTheOpenIsLostTime) {
  const LatenessCase c = GetParam();
  seams::OpenLog();
  bool measured = false;
  for (int attempt = 0; attempt < 200 && !measured; ++attempt) {
    seams::Reset();
    seams::OpenLog();
    ASSERT_EQ(Start(), 0u);
    // Cleared after the start, so that the values checked below can only come from this attempt's
    // completion.
    gState._bLostTime = 0;
    gState._dwLostTime = 0;
    const uint32_t before = PlatGetTickCount();
    // Unsigned subtraction wraps, so the difference the callback computes is right even when the
    // tick count is smaller than the lateness.
    gState._dwCaptureStartTick = before - c.afterOpenMs;
    ASSERT_TRUE(scripted::Complete(kFull));
    // An equal tick before and after means the callback saw the same tick too, so the lateness it
    // measured is exact.
    measured = PlatGetTickCount() == before;
    Drain();
    scripted::Reset(); // the next attempt opens afresh
  }
  ASSERT_TRUE(measured);
  EXPECT_EQ(gState._bLostTime.load(), c.lostTime);
  EXPECT_EQ(gState._dwLostTime.load(), c.lostMs);
  EXPECT_EQ(gState._bFirstCall.load(), 0);
  char line[32];
  std::snprintf(line, sizeof line, "FC:%4u\n", c.afterOpenMs);
  EXPECT_THAT(seams::LogLinesStartingWith("FC:"), ElementsAre(line));
}

INSTANTIATE_TEST_SUITE_P(Lateness, FirstCompletion,
                         ::testing::Values(LatenessCase{600, 0, 0}, LatenessCase{601, 1, 1},
                                           LatenessCase{2345, 1, 1745}),
                         PrintedCaseName());

// A completion without data must not use up the first call: no header is queued for processing,
// nothing is counted and the flag stays set, so the lateness is measured at the next completion.
TEST_F(SoundCardTest, AFirstCompletionWithoutDataIsDroppedAndTheNextMeasures) {
  seams::OpenLog();
  ASSERT_EQ(Start(), 0u);
  ASSERT_TRUE(scripted::Complete(kFull, 0, /*nullData=*/true));
  EXPECT_EQ(PCMREC_PopHeader(), nullptr);
  EXPECT_EQ(gState._bFirstCall.load(), 1);
  EXPECT_EQ(gState._iBufferCount.load(), 0);
  ASSERT_EQ(seams::LogLinesStartingWith("First Call(POINTER=NULL):").size(), 1u);

  ASSERT_TRUE(scripted::Complete(kFull)); // header 1
  EXPECT_EQ(gState._bFirstCall.load(), 0);
  EXPECT_EQ(seams::LogLinesStartingWith("FC:").size(), 1u);
  EXPECT_EQ(PCMREC_PopHeader(), Header(1));
  EXPECT_EQ(gState._iBufferCount.load(), 1);
}

// The log is opened but the capture is not started, because the tests need different start
// arguments.
class MeasuringPeriod : public SoundCardTest {
protected:
  void SetUp() override {
    SoundCardTest::SetUp();
    seams::OpenLog();
  }
};

TEST_F(MeasuringPeriod, The29thCountedBufferRunsTheControllerAndOnlyTheFirstPeriodLogs) {
  ASSERT_EQ(Start(), 0u);
  for (int i = 0; i < kPeriodBuffers - 1; ++i)
    CompleteAndProcess();
  EXPECT_THAT(seams::DriftRuns(), IsEmpty());
  EXPECT_EQ(gState._iBufferCount.load(), kPeriodBuffers - 1);
  CompleteAndProcess();
  std::vector<seams::DriftRun> runs = seams::DriftRuns();
  ASSERT_EQ(runs.size(), 1u);
  // The counter is already back at 0 when the controller runs, while the byte total covers all 29
  // buffers of the period.
  EXPECT_EQ(runs[0].bufferCount, 0);
  EXPECT_EQ(runs[0].totalBytes, 29u * kFull);
  EXPECT_EQ(gState._bFirstPeriod.load(), 0);

  std::vector<std::string> third = seams::LogLinesStartingWith("T/3(");
  std::vector<std::string> twoThirds = seams::LogLinesStartingWith("2T/3(");
  ASSERT_EQ(third.size(), 1u);
  ASSERT_EQ(twoThirds.size(), 1u);
  // Sample frames beyond the period's first buffer: 8 and 18 buffers.
  EXPECT_THAT(third[0], StartsWith("T/3( 8):"));
  // 8 * 23040 frames is 184320, and 18 * 23040 is 414720 for the second line.
  EXPECT_THAT(third[0], ::testing::HasSubstr(",Sample:184320,"));
  EXPECT_THAT(twoThirds[0], StartsWith("2T/3(18):"));
  EXPECT_THAT(twoThirds[0], ::testing::HasSubstr(",Sample:414720,"));

  // A second full period runs the controller again but adds no progress lines, as the first-period
  // flag is now clear.
  for (int i = 0; i < kPeriodBuffers; ++i)
    CompleteAndProcess();
  EXPECT_EQ(seams::DriftRuns().size(), 2u);
  EXPECT_EQ(seams::LogLinesStartingWith("T/3(").size(), 1u);
  EXPECT_EQ(seams::LogLinesStartingWith("2T/3(").size(), 1u);
}

TEST_F(MeasuringPeriod, TheNextPeriodStartsAtTheTickTheControllerMeasuredWith) {
  ASSERT_EQ(Start(), 0u);
  for (int i = 0; i < kPeriodBuffers; ++i)
    CompleteAndProcess();
  ASSERT_EQ(seams::DriftRuns().size(), 1u);
  // Sharing one tick leaves no gap between periods; a fresh reading here would drop the time the
  // controller took from the measurement.
  EXPECT_EQ(gState._dwPeriodStartTick.load(), gState._dwLastCheckTick.load());
}

TEST_F(MeasuringPeriod, NothingIsCountedWhileSilentFramesArePending) {
  ASSERT_EQ(Start(1280), 0u);
  gState._iMuteFrames = 48; // the delivery has not sent them yet
  // One buffer more than a period, so the controller would have run had these been counted. The
  // headers still return to the device, which keeps all of them queued.
  for (int i = 0; i < kPeriodBuffers + 1; ++i)
    CompleteAndProcess();
  EXPECT_EQ(gState._iBufferCount.load(), 0);
  EXPECT_EQ(gState._dwTotalBytes.load(), 0u);
  EXPECT_THAT(seams::DriftRuns(), IsEmpty());
  EXPECT_EQ(seams::Chunks().size(), 1u); // the zero frame only
  EXPECT_EQ(scripted::QueuedCount(), kWaveBuffers);
}

TEST_F(MeasuringPeriod, NothingIsCountedWhileTheStartIsBeingSkipped) {
  ASSERT_EQ(Start(-100), 0u);
  // Completed without processing, so the callback sees the skip still pending and leaves the
  // buffer out. Only the buffer after the drain enters the count and the total.
  ASSERT_TRUE(scripted::Complete(kFull)); // finds -3
  EXPECT_EQ(gState._iBufferCount.load(), 0);
  Drain(); // the skip brings the count to 0
  CompleteAndProcess();
  EXPECT_EQ(gState._iBufferCount.load(), 1);
  EXPECT_EQ(gState._dwTotalBytes.load(), kFull);
}

TEST_F(MeasuringPeriod, ADeviceReportingMoreThanTheBufferIsCountedAsAFullBuffer) {
  ASSERT_EQ(Start(), 0u);
  // The reported 102160 bytes are cut to 92160, which makes 240 chunks of 384 bytes. The last one
  // must end exactly at the buffer's end, or the framer would read past it.
  CompleteAndProcess(kFull + 10000);
  EXPECT_EQ(gState._dwTotalBytes.load(), kFull);
  std::vector<seams::Chunk> chunks = seams::Chunks();
  ASSERT_EQ(chunks.size(), 240u);
  EXPECT_EQ(chunks.back().data + chunks.back().length, Data(0) + kFull);
}

} // namespace

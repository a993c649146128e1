/*
 * handoff_test.cpp - the completion callback beside a worker that takes a
 * header out of the ring the moment it is pushed.
 *
 * A worker that is already draining may pop a header as soon as the
 * callback has pushed it, cut it into chunks and queue it with the device
 * again, which clears its dwBytesRecorded, while the callback is still
 * counting it for the drift measurement. This binary links a stand-in ring
 * in place of header_ring.cpp whose push runs the worker's part at once,
 * so that the worker always wins: the callback must still count what the
 * device recorded.
 */
#include "soundcard/soundcard_fixture.h"

/* The stand-in ring: every pushed header is processed at once, as by a
 * worker draining on another thread; nothing stays in the ring. */
void PCMREC_ResetRing() {}

int PCMREC_PushHeader(PlatWaveHdr *header) {
  PCMREC_ProcessHeader(header);
  return 1;
}

PlatWaveHdr *PCMREC_PopHeader() {
  return nullptr;
}

namespace {

using ::testing::IsEmpty;

class Handoff : public SoundCardTest {
protected:
  void SetUp() override {
    SoundCardTest::SetUp();
    seams::OpenLog();
  }
};

TEST_F(Handoff, AHeaderRequeuedBeforeTheCallbackCountsItIsCountedWithItsRecordedBytes) {
  ASSERT_EQ(Start(), 0u);
  ASSERT_TRUE(scripted::Complete(kFull));
  EXPECT_EQ(seams::Chunks().size(), 240u) << "the worker had the header first";
  EXPECT_EQ(Header(0)->dwBytesRecorded, 0u) << "and queued it again";
  EXPECT_EQ(gState._iBufferCount.load(), 1);
  EXPECT_EQ(gState._dwTotalBytes.load(), kFull);
  EXPECT_THAT(seams::LogLinesStartingWith("!=92160"), IsEmpty());
}

TEST_F(Handoff, APeriodOfSuchHeadersRunsTheControllerWithAllItsBytes) {
  ASSERT_EQ(Start(), 0u);
  for (int i = 0; i < kPeriodBuffers; ++i)
    ASSERT_TRUE(scripted::Complete(kFull));
  std::vector<seams::DriftRun> runs = seams::DriftRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].totalBytes, static_cast<uint32_t>(kPeriodBuffers) * kFull);
  EXPECT_EQ(scripted::QueuedCount(), kWaveBuffers);
}

} // namespace

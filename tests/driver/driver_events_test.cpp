/*
 * driver_events_test.cpp - handling one completed driver buffer, and the
 * lost-data query.
 */
#include <gmock/gmock.h>

#include "driver_fixture.h"
#include "fakes/fake_calls.h"
#include "quindel.h"
#include "support/case_name.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr uint32_t kBufferBytes = 16384; // room for the 9300-byte case
// Length of each piece passed to AddPcmChunk. Only whole chunks are framed, so 9216 bytes give 24
// calls and 300 bytes give none.
constexpr int64_t kChunk = 384;

// One completion of entry 2: the fake driver's answers, then what the handler must return and
// change. The last four fields are separate because they can differ: an empty buffer is handed
// back yet raises neither counter.
struct EventCase {
  const char *name;
  int32_t driverResult;
  uint32_t bytes;
  int32_t addResult; // QBT_AddBuffer's answer when the buffer is handed back
  int32_t expected;
  size_t chunks;
  uint32_t counted; // added to _dwTotalBytes
  int32_t buffers;  // added to _iBufferCount
  bool handedBack;
};

class BufferEvent : public DriverTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(BufferEvent, FramesCountsAndHandsBackAsTheDriverSays) {
  const EventCase c = GetParam();
  SetUpBuffers(4, kBufferBytes);
  // Starting values other than zero show that the handler adds to the counters instead of
  // overwriting them.
  gState._dwTotalBytes = 1000;
  gState._iBufferCount = 10;
  fakes::Script("QBT_GetOverlappedResult", {c.driverResult});
  fakes::Script("QBT_Bytes", {c.bytes});
  fakes::Script("QBT_AddBuffer", {c.addResult});
  PlatSetEvent(EventOf(2));

  EXPECT_EQ(QUINDEL_HandleBufferEvents(EventOf(2)), c.expected);

  const auto results = fakes::CallsOf("QBT_GetOverlappedResult");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_THAT(results[0].args, ElementsAre((int64_t)(uintptr_t)&Entry(2).Overlapped, 1, 0));
  EXPECT_FALSE(IsSignalled(EventOf(2))) << "the event is reset whatever the result";

  const auto chunks = fakes::CallsOf("AddPcmChunk");
  ASSERT_EQ(chunks.size(), c.chunks);
  // The chunks must run from the start of the buffer without gap or overlap: k = 2 begins at byte
  // 768.
  for (size_t k = 0; k < chunks.size(); ++k)
    EXPECT_THAT(chunks[k].args,
                ElementsAre((int64_t)(uintptr_t)Entry(2).pData + (int64_t)k * kChunk, kChunk));
  EXPECT_EQ(gState._dwTotalBytes.load(), 1000 + c.counted);
  EXPECT_EQ(gState._iBufferCount.load(), 10 + c.buffers);
  EXPECT_EQ(fakes::CountOf("CheckAudioDrift"), 0u);

  const auto handed = fakes::CallsOf("QBT_AddBuffer");
  ASSERT_EQ(handed.size(), c.handedBack ? 1u : 0u);
  if (c.handedBack) {
    // The buffer goes back with its full size of 16384, not with the byte count of this
    // completion, and with the same data pointer and Overlapped.
    EXPECT_THAT(handed[0].args, ElementsAre((int64_t)(uintptr_t)kDevice, kChannel, 0, 1,
                                            (int64_t)(uintptr_t)Entry(2).pData, kBufferBytes,
                                            (int64_t)(uintptr_t)&Entry(2).Overlapped));
  }
}

// Result 0 frames, counts and hands back; 31 frames and counts but does not hand back; 5 does none
// of these. 9300 bytes are 24 chunks and 84 bytes over, which are counted but not framed. 70000 is
// cut to 16384, so 42 chunks cover 16128 bytes and the last 256 are only counted.
INSTANTIATE_TEST_SUITE_P(
    Results, BufferEvent,
    ::testing::Values(
        EventCase{"Full", 0, 9216, 1, RES_REQUEUED, 24, 9216, 1, true},
        EventCase{"TailNotFramedButCounted", 0, 9300, 1, RES_REQUEUED, 24, 9300, 1, true},
        EventCase{"LessThanAChunk", 0, 300, 1, RES_REQUEUED, 0, 300, 1, true},
        EventCase{"Empty", 0, 0, 1, RES_REQUEUED, 0, 0, 0, true},
        EventCase{"HandBackRefused", 0, 9216, 0, ERR_REQUEUE, 24, 9216, 1, true},
        EventCase{"LastWithData", 31, 9216, 1, RES_LAST_BUFFER, 24, 9216, 1, false},
        EventCase{"LastEmpty", 31, 0, 1, RES_LAST_BUFFER, 0, 0, 0, false},
        EventCase{"DriverFailure", 5, 9216, 1, ERR_CAPTURE_FAILED, 0, 0, 0, false},
        // A count beyond the buffer: only the buffer's bytes exist.
        EventCase{"CountBeyondTheBuffer", 0, 70000, 1, RES_REQUEUED, 42, kBufferBytes, 1, true}),
    [](const auto &info) { return std::string(info.param.name); });

using DriftRun = DriverTest;

TEST_F(DriftRun, The300thBufferRunsTheControllerAfterItsChunksBeforeItsBytes) {
  SetUpBuffers(2, 9216);
  gState._iBufferCount = 299;
  gState._dwTotalBytes = 5000;
  fakes::Script("QBT_Bytes", {9216});
  PlatSetEvent(EventOf(0));
  EXPECT_EQ(QUINDEL_HandleBufferEvents(EventOf(0)), RES_REQUEUED);

  const auto ops = fakes::Ops();
  // 27 calls: the driver's result, 24 chunks, the controller and the hand-back, checked by
  // position below.
  ASSERT_EQ(ops.size(), 1u + 24u + 1u + 1u);
  EXPECT_EQ(ops[0], "QBT_GetOverlappedResult");
  for (size_t k = 1; k <= 24; ++k)
    EXPECT_EQ(ops[k], "AddPcmChunk");
  EXPECT_EQ(ops[25], "CheckAudioDrift");
  EXPECT_EQ(ops[26], "QBT_AddBuffer");
  EXPECT_THAT(ArgOf("CheckAudioDrift", 0), ElementsAre(5000)) << "before the bytes are counted";
  EXPECT_EQ(gState._dwTotalBytes.load(), 5000u + 9216u);
  EXPECT_EQ(gState._iBufferCount.load(), 300);
}

TEST_F(DriftRun, NeitherALastBufferNorAnEmptyOneRunsTheController) {
  SetUpBuffers(2, 9216);
  gState._iBufferCount = 299;
  // Scripted answers are used in call order: entry 0 gets result 0 with no bytes, entry 1 gets 31
  // with 9216 bytes. The second raises the count to 300 and still must not run the controller.
  fakes::Script("QBT_GetOverlappedResult", {0, 31});
  fakes::Script("QBT_Bytes", {0, 9216});
  EXPECT_EQ(QUINDEL_HandleBufferEvents(EventOf(0)), RES_REQUEUED);
  EXPECT_EQ(gState._iBufferCount.load(), 299) << "an empty buffer is not counted";
  EXPECT_EQ(QUINDEL_HandleBufferEvents(EventOf(1)), RES_LAST_BUFFER);
  EXPECT_EQ(gState._iBufferCount.load(), 300);
  EXPECT_EQ(fakes::CountOf("CheckAudioDrift"), 0u);
}

using UnknownEvent = DriverTest;

TEST_F(UnknownEvent, NoDriverCallAndNoEventTouched) {
  SetUpBuffers(2, 4096);
  PlatHandle stranger = PlatCreateEvent();
  // Both events are signalled beforehand, so a reset of either one by the failed lookup would show
  // in the checks at the end.
  PlatSetEvent(stranger);
  PlatSetEvent(EventOf(0));
  EXPECT_EQ(QUINDEL_HandleBufferEvents(stranger), ERR_EVENT_NOT_FOUND);
  EXPECT_EQ(QUINDEL_HandleBufferEvents(nullptr), ERR_EVENT_NOT_FOUND)
      << "entries not set up carry a null event, yet null matches none";
  EXPECT_THAT(fakes::Ops(), IsEmpty());
  EXPECT_TRUE(IsSignalled(stranger));
  EXPECT_TRUE(IsSignalled(EventOf(0)));
  PlatCloseHandle(stranger);
}

TEST_F(UnknownEvent, AnEventOfAnEntryBeyondTheCountIsUnknown) {
  SetUpBuffers(3, 4096);
  // Entry 2 keeps its live event and only the count shrinks, so the lookup has to stop at
  // AudioBufferCount.
  gSettings.AudioBufferCount = 2;
  EXPECT_EQ(QUINDEL_HandleBufferEvents(EventOf(2)), ERR_EVENT_NOT_FOUND);
  gSettings.AudioBufferCount = 3;
}

struct LostCase {
  int32_t driverResult;
  uint32_t expected;
};

class LostData : public DriverTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostData, WordSixteenWhenTheDriverAnswersElseZero) {
  fakes::Script("QBT_GetCaptureStatus", {GetParam().driverResult});
  fakes::Script("QBT_LostData", {4321});
  // 99 is none of the expected values, so a zero shows that the query wrote it. 4321 is scripted
  // for each case, so a zero also shows that a non-zero driver answer discards the figure.
  uint32_t lost = 99;
  EXPECT_EQ(QUINDEL_AudioLostData(&lost), ERR_NONE);
  EXPECT_EQ(lost, GetParam().expected);
  EXPECT_THAT(fakes::CallsOf("QBT_GetCaptureStatus")[0].args,
              ElementsAre((int64_t)(uintptr_t)kDevice, kChannel, 1));
}

INSTANTIATE_TEST_SUITE_P(Answers, LostData,
                         ::testing::Values(LostCase{0, 4321}, LostCase{1, 0}, LostCase{-1, 0}),
                         [](const auto &info) {
                           // GoogleTest allows only letters, digits and underscores in a case
                           // name, so text such as "answer -1" goes through CaseName.
                           return CaseName("answer " + std::to_string(info.param.driverResult));
                         });

TEST_F(DriverTest, LostDataWithoutAVariableWritesNothing) {
  EXPECT_EQ(QUINDEL_AudioLostData(nullptr), ERR_NONE);
}

} // namespace

/*
 * driver_buffers_test.cpp - setting up, releasing and handing over the
 * driver's capture buffers.
 */
#include <gmock/gmock.h>

#include "capture/driver.h"
#include "driver_fixture.h"
#include "fakes/fake_calls.h"
#include "quindel.h"
#include "support/case_name.h"
#include "support/fault_injector.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using BufferSetUp = DriverTest;

// What four entries of one size should give: the result of the whole set-up and the number of
// PlatGlobalAlloc calls, which is 0 when the size is refused before any memory is asked for.
struct SizeCase {
  uint32_t size;
  int32_t result;
  size_t allocations;
};

class BufferSize : public DriverTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BufferSize, BelowFourKilobytesNothingIsSetUp) {
  const SizeCase c = GetParam();
  gSettings.AudioBufferSize = c.size;
  EXPECT_EQ(QUINDEL_AllocateBuffers(), c.result);
  EXPECT_EQ(fakes::CountOf("PlatGlobalAlloc"), c.allocations);
  // The size is written before it is checked, so a refused 4095 still shows in entry 0 while
  // entries 1 to 3 keep 0.
  for (uint32_t i = 0; i < 4; ++i) {
    // A failing entry ends the set-up: those after it are not touched.
    EXPECT_EQ(Entry(i).dwSize, (i == 0 || c.result == ERR_NONE) ? c.size : 0u);
    EXPECT_EQ(Entry(i).hMem != nullptr, c.result == ERR_NONE);
    EXPECT_EQ(Entry(i).pData != nullptr, c.result == ERR_NONE);
    if (c.result == ERR_NONE) {
      // A new event has to start unsignalled, or a wait on it would end before the driver had
      // filled the buffer.
      EXPECT_FALSE(IsSignalled(EventOf(i))) << "entry " << i;
    } else {
      EXPECT_EQ(EventOf(i), nullptr);
    }
  }
}

// The two sizes sit on either side of the limit: 4095 is refused and 4096 is the smallest
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BufferSize, ::testing::Values(SizeCase{4095, ERR_ALLOC, 0}, SizeCase{4096, ERR_NONE, 4}),
    [](const auto &info) { return CaseName(std::to_string(info.param.size) + " bytes"); });

struct FailureCase {
  PlatFaultPoint point;
  const char *name;
};

class SetUpFailure : public DriverTest, public ::testing::WithParamInterface<FailureCase> {};

// Six buffers are asked for so that entries 4 and 5 lie beyond the failure. Whichever step fails,
// the caller sees ERR_ALLOC and the entries already set up are undone from the last to the first.
TEST_P(SetUpFailure, AtEntryThreeReleasesTheEarlierOnesHighestFirst) {
  gSettings.AudioBufferCount = 6;
  // The count starts at 1 and each entry passes each point once, so the fourth call belongs to
  // entry 3.
  FaultFailNth(GetParam().point, 4);
  EXPECT_EQ(QUINDEL_AllocateBuffers(), ERR_ALLOC);

  // These are the blocks handed out, to be matched with those given back. When the allocation
  // itself fails, the list may hold three blocks or a zero in fourth place, and both are accepted;
  // only a real fourth block adds a release, which then comes first.
  const std::vector<int64_t> taken = ArgOf("PlatGlobalAlloc", 0);
  ASSERT_GE(taken.size(), 3u);
  std::vector<int64_t> expected;
  if (taken.size() == 4 && taken[3] != 0)
    expected.push_back(taken[3]); // entry 3's own block, when its lock or event failed
  expected.insert(expected.end(), {taken[2], taken[1], taken[0]});
  EXPECT_THAT(ArgOf("PlatGlobalFree", 0), ElementsAreArray(expected));
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Entry(i).hMem, nullptr) << "entry " << i;
    EXPECT_EQ(Entry(i).pData, nullptr) << "entry " << i;
    EXPECT_EQ(EventOf(i), nullptr) << "entry " << i;
  }
  EXPECT_EQ(Entry(4).dwSize, 0u) << "entries after the failing one are not touched";

  // Drops the calls recorded during the failed set-up, so that the list checked below holds only
  // what the two releases do.
  fakes::Reset();
  EXPECT_EQ(QUINDEL_FreeBuffers(), ERR_NONE);
  EXPECT_EQ(QUINDEL_FreeBuffers(), ERR_NONE);
  EXPECT_THAT(fakes::Ops(), IsEmpty()) << "nothing is set up, so nothing is released";
}

INSTANTIATE_TEST_SUITE_P(Points, SetUpFailure,
                         ::testing::Values(FailureCase{PLAT_FAULT_GLOBAL_ALLOC, "Alloc"},
                                           FailureCase{PLAT_FAULT_GLOBAL_LOCK, "Lock"},
                                           FailureCase{PLAT_FAULT_CREATE_EVENT, "Event"}),
                         [](const auto &info) { return std::string(info.param.name); });

/* One entry's set-up reports the step that failed, and a failed entry
 * keeps neither memory nor event: a block taken before the failure is
 * unlocked and freed again. */
struct EntryCase {
  // Here frees counts the PlatGlobalFree calls made by the failing set-up itself, before the test
  // releases the entry.
  const char *name;
  uint32_t size;
  PlatFaultPoint point; // failed at its first call; PLAT_FAULT_COUNT: none
  int32_t result;
  size_t frees;
};

class EntrySetUp : public DriverTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntrySetUp, ReportsTheFailedStepAndKeepsNothing) {
  const EntryCase c = GetParam();
  // PLAT_FAULT_COUNT stands for no fault, so it must not be armed as a point.
  if (c.point != PLAT_FAULT_COUNT)
    FaultFailNth(c.point, 1);
  // A zeroed entry outside the capture state's table; the caller has to fill in dwSize before the
  // set-up, which reads it.
  CaptureBuffer entry{};
  entry.dwSize = c.size;
  EXPECT_EQ(AllocateCaptureBuffer(&entry), c.result);
  EXPECT_EQ(fakes::CountOf("PlatGlobalFree"), c.frees);
  const bool kept = c.result == ERR_NONE;
  EXPECT_EQ(entry.hMem != nullptr, kept);
  EXPECT_EQ(entry.pData != nullptr, kept);
  EXPECT_EQ(entry.Overlapped.hEvent != nullptr, kept);
  // Releasing is allowed after a failure too. It finds no handle and frees nothing more, so the
  // lock case stays at 1 free, while the successful case goes from 0 to 1.
  FreeCaptureBuffer(&entry);
  EXPECT_EQ(fakes::CountOf("PlatGlobalFree"), kept ? 1u : c.frees) << "freed once in all";
  EXPECT_EQ(entry.hMem, nullptr);
  EXPECT_EQ(entry.Overlapped.hEvent, nullptr);
}

// At this level each step has its own code; QUINDEL_AllocateBuffers turns them into ERR_ALLOC, as
// it does for 4095 bytes. Lock and event failures come after the block was taken, hence their one
// free.
INSTANTIATE_TEST_SUITE_P(
    Steps, EntrySetUp,
    ::testing::Values(EntryCase{"TooSmall", 4095, PLAT_FAULT_COUNT, ERR_BAD_BUFFER, 0},
                      EntryCase{"Alloc", 4096, PLAT_FAULT_GLOBAL_ALLOC, ERR_ALLOC, 0},
                      EntryCase{"Lock", 4096, PLAT_FAULT_GLOBAL_LOCK, ERR_LOCK, 1},
                      EntryCase{"Event", 4096, PLAT_FAULT_CREATE_EVENT, ERR_EVENT_CREATE, 1},
                      EntryCase{"SetUp", 4096, PLAT_FAULT_COUNT, ERR_NONE, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BufferSetUp, FreeReleasesEveryBufferOnceAndLeavesItsSize) {
  SetUpBuffers(3, 4096);
  // Copied beforehand, because the release clears the handles in the entries.
  const std::vector<PlatHandle> blocks = {Entry(0).hMem, Entry(1).hMem, Entry(2).hMem};
  EXPECT_EQ(QUINDEL_FreeBuffers(), ERR_NONE);
  EXPECT_EQ(QUINDEL_FreeBuffers(), ERR_NONE);
  // Three frees after two calls show that the second found nothing left. The order is lowest entry
  // first, the reverse of the one used when a set-up fails part way.
  EXPECT_THAT(ArgOf("PlatGlobalFree", 0),
              ElementsAre((int64_t)(uintptr_t)blocks[0], (int64_t)(uintptr_t)blocks[1],
                          (int64_t)(uintptr_t)blocks[2]));
  EXPECT_EQ(fakes::CountOf("QBT_StopCapture"), 0u) << "the driver held no buffer";
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Entry(i).hMem, nullptr);
    EXPECT_EQ(EventOf(i), nullptr);
    EXPECT_EQ(Entry(i).dwSize, 4096u);
  }
}

/* A count the 60-entry table cannot hold, or none, sets up nothing and
 * fails, so that Open fails; nothing of the driver source then touches an
 * entry or waits without end. */
class BadCount : public DriverTest, public ::testing::WithParamInterface<uint32_t> {};

// Each driver function is called with the bad count still in the settings, so each has to check it
// for itself instead of relying on the failed set-up.
TEST_P(BadCount, SetsUpNothingAndNothingWaits) {
  gSettings.AudioBufferCount = GetParam();
  EXPECT_EQ(QUINDEL_AllocateBuffers(), ERR_ALLOC);
  EXPECT_EQ(fakes::CountOf("PlatGlobalAlloc"), 0u);
  for (const CaptureBuffer &entry : gState._aCaptureBuffer)
    EXPECT_EQ(entry.dwSize, 0u);

  EXPECT_EQ(QUINDEL_AddBuffers(), ERR_NONE);
  // With no usable entry, no event can be matched to a buffer, not even a valid handle such as the
  // stop event.
  EXPECT_EQ(QUINDEL_HandleBufferEvents(gState._hStopEvent), ERR_EVENT_NOT_FOUND);
  EXPECT_EQ(QUINDEL_FreeBuffers(), ERR_NONE);
  // The order of the two waits matters: the first needs the stop event unset to show the failure,
  // and the second shows that a stop takes precedence over the bad count.
  EXPECT_EQ(QUINDEL_WaitEvent(), ERR_CAPTURE_FAILED) << "no buffer: the capture cannot run";
  PlatSetEvent(gState._hStopEvent);
  EXPECT_EQ(QUINDEL_WaitEvent(), ERR_NONE) << "a user stop already set is reported as such";
  EXPECT_EQ(fakes::CountOf("QBT_AddBuffer") + fakes::CountOf("QBT_GetOverlappedResult"), 0u);
}

// 61 is the first count past the end of the table.
INSTANTIATE_TEST_SUITE_P(Counts, BadCount, ::testing::Values(0u, 61u), PrintedCaseName());

using AddBuffers = DriverTest;

// The buffers are fully set up first, so only the mode can account for the absence of driver
// calls.
TEST_F(AddBuffers, SoundCardModeMakesNoDriverCall) {
  SetUpBuffers(4, 4096);
  gSettings.FromSoundCard = 1;
  EXPECT_EQ(QUINDEL_AddBuffers(), ERR_NONE);
  EXPECT_THAT(fakes::Ops(), IsEmpty());
}

TEST_F(AddBuffers, ARefusedFourthBufferStopsTheHandingOver) {
  SetUpBuffers(6, 4096);
  // The driver answers 1 for a buffer it takes and 0 for one it refuses. With six buffers ready,
  // going on after the refusal would show as a fifth call.
  fakes::Script("QBT_AddBuffer", {1, 1, 1, 0});
  EXPECT_EQ(QUINDEL_AddBuffers(), ERR_REQUEUE);
  const auto calls = fakes::CallsOf("QBT_AddBuffer");
  ASSERT_EQ(calls.size(), 4u);
  // Memory and overlapped record must come from the same entry, since the record's event is what
  // later tells which buffer is full.
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_THAT(calls[i].args, ElementsAre((int64_t)(uintptr_t)kDevice, kChannel, 0, 1,
                                           (int64_t)(uintptr_t)Entry(i).pData, 4096,
                                           (int64_t)(uintptr_t)&Entry(i).Overlapped));
}

// The channel is changed after the set-up to show that no earlier value is kept. Without a channel
// pointer the calls use channel 0, which gives 3, 3 for the first round and 0, 0 for the second.
TEST_F(AddBuffers, TheChannelIsReadAtEveryCall) {
  SetUpBuffers(2, 4096);
  channel_ = 3;
  EXPECT_EQ(QUINDEL_AddBuffers(), ERR_NONE);
  gState._pChannel = nullptr;
  EXPECT_EQ(QUINDEL_AddBuffers(), ERR_NONE);
  EXPECT_THAT(ArgOf("QBT_AddBuffer", 1), ElementsAre(3, 3, 0, 0));
}

// Only the count is set, so the entries have no memory. The refusal has to come from our side,
// before the driver is asked.
TEST_F(AddBuffers, BuffersNotSetUpAreNeverHandedToTheDriver) {
  gSettings.AudioBufferCount = 3;
  EXPECT_EQ(QUINDEL_AddBuffers(), ERR_REQUEUE);
  EXPECT_EQ(fakes::CountOf("QBT_AddBuffer"), 0u);
}

/* After an error stop the driver still holds the buffers: releasing them
 * stops it first, so that it never writes into freed memory. */
TEST_F(AddBuffers, FreeingBuffersTheDriverHoldsStopsTheDriverFirst) {
  SetUpBuffers(3, 4096);
  ASSERT_EQ(QUINDEL_AddBuffers(), ERR_NONE);
  // Clears the handing-over calls, so that the first recorded operation is the first step of the
  // release.
  fakes::Reset();
  EXPECT_EQ(QUINDEL_FreeBuffers(), ERR_NONE);
  const auto ops = fakes::Ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front(), "QBT_StopCapture");
  // One stop covers all three buffers; it is not repeated for each entry.
  EXPECT_EQ(fakes::CountOf("QBT_StopCapture"), 1u);
  EXPECT_THAT(fakes::CallsOf("QBT_StopCapture")[0].args,
              ElementsAre((int64_t)(uintptr_t)kDevice, kChannel));
}

// The DAC call takes the device alone, whereas the stop also needs the channel.
TEST_F(AddBuffers, DacInitialisationAndDriverStopTakeTheDeviceAndChannel) {
  InitAudioDac();
  StopDriverCapture();
  EXPECT_THAT(fakes::Ops(), ElementsAre("CHIPCTL_InitAudioDAC", "QBT_StopCapture"));
  EXPECT_THAT(fakes::CallsOf("CHIPCTL_InitAudioDAC")[0].args,
              ElementsAre((int64_t)(uintptr_t)kDevice));
  EXPECT_THAT(fakes::CallsOf("QBT_StopCapture")[0].args,
              ElementsAre((int64_t)(uintptr_t)kDevice, kChannel));
}

} // namespace

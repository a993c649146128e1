/*
 * driver_wait_test.cpp - the driver-mode wait loop: the order of the
 * buffers, user and error stops, failed waits and the end of a capture.
 */
#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "driver_fixture.h"
#include "driver_seams.h"
#include "fakes/fake_calls.h"
#include "fakes/fake_card.h"
#include "quindel.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using WaitLoop = DriverTest;

int64_t Address(const CaptureBuffer &entry) {
  return (int64_t)(uintptr_t)&entry.Overlapped;
}

/* Runs the loop on a thread of its own; the result, or -1 when the loop has
 * not ended within 10 s (it would otherwise hang the test). */
int32_t RunLoopUntil(void (*whileRunning)()) {
  auto loop = std::async(std::launch::async, [] { return QUINDEL_WaitEvent(); });
  whileRunning();
  if (loop.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return -1;
  return loop.get();
}

TEST_F(WaitLoop, CompletedBuffersComeBeforeTheStopInTheOrderHandedOver) {
  SetUpBuffers(4, 4096);
  fakes::SetDefault("QBT_Bytes", 4096);
  PlatSetEvent(EventOf(1));
  PlatSetEvent(EventOf(0));
  PlatSetEvent(gState._hStopEvent);
  EXPECT_EQ(QUINDEL_WaitEvent(), ERR_NONE);
  EXPECT_THAT(ArgOf("QBT_GetOverlappedResult", 0),
              ElementsAre(Address(Entry(0)), Address(Entry(1))))
      << "a user stop ends the loop at the first buffer not completed";
  EXPECT_EQ(fakes::CountOf("QBT_AddBuffer"), 2u);
  EXPECT_EQ(gState._dwTotalBytes.load(), 2u * 4096u);
}

TEST_F(WaitLoop, TheCycleGoesRoundTheUsedEntries) {
  SetUpBuffers(2, 4096);
  // Buffer 0 completes again once handed back; the stop comes when it is
  // handed back the second time.
  fakes::SetCardAddHook([](DriverOverlapped *ov) {
    const size_t adds = fakes::CountOf("QBT_AddBuffer");
    if (adds == 1)
      PlatSetEvent(ov->hEvent);
    if (adds == 3)
      PlatSetEvent(gState._hStopEvent);
  });
  PlatSetEvent(EventOf(0));
  PlatSetEvent(EventOf(1));
  EXPECT_EQ(QUINDEL_WaitEvent(), ERR_NONE);
  EXPECT_THAT(ArgOf("QBT_GetOverlappedResult", 0),
              ElementsAre(Address(Entry(0)), Address(Entry(1)), Address(Entry(0))));
}

/* A buffer the driver gave back for good (result 31) stays idle: the loop
 * waits at it, so what completes after it is no longer handled. */
TEST_F(WaitLoop, AnIdleBufferHoldsTheLoopUntilTheStop) {
  SetUpBuffers(3, 4096);
  fakes::Script("QBT_GetOverlappedResult", {31});
  PlatSetEvent(EventOf(0));
  auto loop = std::async(std::launch::async, [] { return QUINDEL_WaitEvent(); });
  // Round the cycle: 1 and 2 complete, 0 never again.
  PlatSetEvent(EventOf(1));
  PlatSetEvent(EventOf(2));
  while (fakes::CountOf("QBT_GetOverlappedResult") < 3)
    std::this_thread::yield();
  EXPECT_NE(loop.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
  PlatSetEvent(gState._hStopEvent);
  ASSERT_EQ(loop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(loop.get(), ERR_NONE);
  EXPECT_EQ(fakes::CountOf("QBT_GetOverlappedResult"), 3u);
}

TEST_F(WaitLoop, AStopWhileWaitingEndsTheLoopPromptly) {
  SetUpBuffers(4, 4096);
  EXPECT_EQ(RunLoopUntil([] { PlatSetEvent(gState._hStopEvent); }), ERR_NONE);
  EXPECT_THAT(fakes::CallsOf("QBT_GetOverlappedResult"), IsEmpty());
}

TEST_F(WaitLoop, AnErrorStopWhileWaitingEndsItWith19) {
  SetUpBuffers(4, 4096);
  gState._bErrorStop = 1; // asked for before the loop began: it counts as well
  EXPECT_EQ(RunLoopUntil([] {
              PlatSleep(20);
              gState._bErrorStop = 1;
              PlatSetEvent(gState._hStopEvent);
            }),
            ERR_CAPTURE_FAILED);
}

/* The multiplexer refuses a frame while buffer 0, given back for good
 * (result 1), is being framed: the error stop ends the loop with 19 right
 * after that buffer, although buffer 1 has completed too. */
TEST_F(WaitLoop, AnErrorStopAfterALastBufferEndsWith19) {
  SetUpBuffers(4, 4096);
  fakes::Script("QBT_GetOverlappedResult", {31});
  fakes::Script("QBT_Bytes", {4096});
  seams::SetChunkHook([] {
    gState._bErrorStop = 1;
    PlatSetEvent(gState._hStopEvent);
  });
  PlatSetEvent(EventOf(0));
  PlatSetEvent(EventOf(1));
  EXPECT_EQ(QUINDEL_WaitEvent(), ERR_CAPTURE_FAILED);
  EXPECT_EQ(fakes::CountOf("QBT_GetOverlappedResult"), 1u);
  EXPECT_EQ(fakes::CountOf("AddPcmChunk"), 10u) << "the whole buffer is framed";
}

/* A driver that completes every buffer at once, and is not stopped, cannot
 * hold the loop after a stop: one round of buffers, then it leaves. */
TEST_F(WaitLoop, ADriverThatNeverStopsCannotHoldTheLoop) {
  SetUpBuffers(3, 4096);
  fakes::SetCardAddHook([](DriverOverlapped *ov) { PlatSetEvent(ov->hEvent); });
  for (uint32_t i = 0; i < 3; ++i)
    PlatSetEvent(EventOf(i));
  PlatSetEvent(gState._hStopEvent);
  EXPECT_EQ(RunLoopUntil([] {}), ERR_NONE);
  EXPECT_EQ(fakes::CountOf("QBT_GetOverlappedResult"), 3u);
}

struct FailedWaitCase {
  const char *name;
  bool stopEvent;
  bool stopSet;
  int32_t expected;
};

/* Buffers that are not set up have no event to wait for: the loop leaves at
 * once, as a stop already set says, else with 19. */
class FailedWait : public DriverTest, public ::testing::WithParamInterface<FailedWaitCase> {};

TEST_P(FailedWait, LeavesAtOnceWithoutRetrying) {
  const FailedWaitCase c = GetParam();
  gSettings.AudioBufferCount = 4; // none of them set up
  if (c.stopSet)
    PlatSetEvent(gState._hStopEvent);
  PlatHandle stop = gState._hStopEvent;
  if (!c.stopEvent)
    gState._hStopEvent = nullptr;
  EXPECT_EQ(RunLoopUntil([] {}), c.expected);
  gState._hStopEvent = stop;
  EXPECT_THAT(fakes::Ops(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedWait,
                         ::testing::Values(FailedWaitCase{"NoStop", true, false, 19},
                                           FailedWaitCase{"UserStopSet", true, true, 0},
                                           FailedWaitCase{"NoStopEvent", false, false, 19}),
                         [](const auto &info) { return std::string(info.param.name); });

struct EndCase {
  const char *name;
  int32_t encoderOpen;
  uint32_t dumpAudioData;
  bool logOpen;
  std::vector<std::string> ops;
};

class LoopEnd : public DriverTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LoopEnd, ClosesTheEncoderOnceAndTheLogWhenEnabled) {
  const EndCase c = GetParam();
  SetUpBuffers(2, 4096);
  gState._bEncoderOpen = c.encoderOpen;
  gSettings.DumpAudioData = c.dumpAudioData;
  seams::SetLogOpen(c.logOpen);
  PlatSetEvent(gState._hStopEvent);
  EXPECT_EQ(QUINDEL_WaitEvent(), ERR_NONE);
  EXPECT_EQ(fakes::Ops(), c.ops);
  EXPECT_EQ(gState._bEncoderOpen.load(), 0);
  fakes::Reset();
  EXPECT_EQ(QUINDEL_WaitEvent(), ERR_NONE) << "a stop still set ends a second loop at once";
  EXPECT_THAT(fakes::CallsOf("ENCODER_Close"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopEnd,
    ::testing::Values(EndCase{"EncoderAndLog", 1, 1, true, {"ENCODER_Close", "LogClose"}},
                      EndCase{"NoEncoder", 0, 1, true, {"LogClose"}},
                      EndCase{"LogNotOpen", 1, 1, false, {"ENCODER_Close"}},
                      EndCase{"LogNotEnabled", 1, 2, true, {"ENCODER_Close"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

/*
 * open_close_test.cpp - Open and Close: what they take and give back,
 * Open's failures, and a Close that meets a worker that does not end.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/control_support.h"
#include "fakes/fake_calls.h"
#include "platform/posix/posix_diag.h"
#include "state/capture_state.h"
#include "support/fault_injector.h"

namespace ctl {
namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;

enum class Mode { SoundCard, Driver };

class OpenCloseTest : public ControlTest {
protected:
  void UseMode(Mode mode) {
    if (mode == Mode::SoundCard)
      Settings({});
    else
      Settings({Dword("FromSoundCard", 0), Dword("AudioBufferCount", 2),
                Dword("AudioBufferSize", 4096)});
  }
  /* How often a successful Open passes the failure point. */
  int CallsOfOpen(PlatFaultPoint point) {
    FaultReset();
    Host host;
    EXPECT_EQ(QUINDEL_Open(&host.params), ERR_NONE);
    int calls = FaultCalls(point);
    EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
    EXPECT_TRUE(NoLeaks()) << LeakReport();
    FaultReset();
    return calls;
  }
  /* Open fails with 44, keeps nothing and writes no thread identifier; the
   * Close after it neither posts nor waits. */
  void ExpectCleanFailedOpen(const char *what) {
    Host host;
    host.threadId = kUntouched;
    EXPECT_EQ(QUINDEL_Open(&host.params), ERR_NO_MEMORY) << what;
    EXPECT_EQ(host.threadId, kUntouched) << what;
    EXPECT_EQ(PlatDiagLiveGlobalBlocks(), 0) << what;
    EXPECT_EQ(PlatDiagLiveEvents(), 0) << what;
    EXPECT_TRUE(NoLeaks()) << what << ": " << LeakReport();
    FaultReset();
    int64_t start = NowMs();
    EXPECT_EQ(QUINDEL_Close(), ERR_NONE) << what;
    EXPECT_EQ(FaultCalls(PLAT_FAULT_POST_MESSAGE), 0) << what;
    EXPECT_LT(NowMs() - start, 1000) << what;
  }
};

TEST_F(OpenCloseTest, OpenStartsTheWorkerAndCloseGivesEverythingBack) {
  Host host;
  OpenOk(host);
  EXPECT_NE(host.threadId, 0u);
  EXPECT_EQ(host.threadId, gState._dwWorkerThreadId.load());
  EXPECT_EQ(PlatDiagLiveThreads(), 1);
  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), 3); // data, headers, accumulation
  EXPECT_EQ(PlatDiagLiveEvents(), 2);       // thread done, stop
  EXPECT_NE(gState._pPcmAccum, nullptr);
  EXPECT_EQ(host.status, -1); // Open does not write the status

  // Open while open takes nothing a second time.
  Host second;
  EXPECT_EQ(QUINDEL_Open(&second.params), ERR_NO_MEMORY);
  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), 3);

  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), 0);
  EXPECT_EQ(PlatDiagLiveEvents(), 0);
  EXPECT_EQ(gState._pPcmAccum, nullptr);
  EXPECT_TRUE(NoLeaks()) << LeakReport();
}

struct FailureCase {
  const char *name;
  Mode mode;
  PlatFaultPoint point;
};

class OpenFailureTest : public OpenCloseTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(OpenFailureTest, EachFailingStepReturns44AndReleasesWhatOpenTook) {
  UseMode(GetParam().mode);
  int calls = CallsOfOpen(GetParam().point);
  ASSERT_GT(calls, 0);
  for (int n = 1; n <= calls; ++n) {
    FaultFailNth(GetParam().point, n);
    ExpectCleanFailedOpen((std::string(GetParam().name) + " #" + std::to_string(n)).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenFailureTest,
    testing::Values(FailureCase{"SoundCardAlloc", Mode::SoundCard, PLAT_FAULT_GLOBAL_ALLOC},
                    FailureCase{"SoundCardLock", Mode::SoundCard, PLAT_FAULT_GLOBAL_LOCK},
                    FailureCase{"SoundCardEvent", Mode::SoundCard, PLAT_FAULT_CREATE_EVENT},
                    FailureCase{"SoundCardThread", Mode::SoundCard, PLAT_FAULT_CREATE_THREAD},
                    FailureCase{"DriverAlloc", Mode::Driver, PLAT_FAULT_GLOBAL_ALLOC},
                    FailureCase{"DriverLock", Mode::Driver, PLAT_FAULT_GLOBAL_LOCK},
                    FailureCase{"DriverEvent", Mode::Driver, PLAT_FAULT_CREATE_EVENT},
                    FailureCase{"DriverThread", Mode::Driver, PLAT_FAULT_CREATE_THREAD}),
    [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST_F(OpenCloseTest, FailedOpenKeepsTheMonitorPlaybackUntilClose) {
  Settings({Dword("PlayPCM", 1)});
  FaultFailNth(PLAT_FAULT_GLOBAL_ALLOC, 1, true);
  Host host;
  EXPECT_EQ(QUINDEL_Open(&host.params), ERR_NO_MEMORY);
  FaultReset();
  EXPECT_EQ(fakes::CountOf("PLAYPCM_Close"), 0u);
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_EQ(fakes::CountOf("PLAYPCM_Close"), fakes::CountOf("PLAYPCM_Init"));
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE); // a second Close releases nothing twice
  EXPECT_EQ(fakes::CountOf("PLAYPCM_Close"), fakes::CountOf("PLAYPCM_Init"));
}

/* Close's WM_QUIT is lost, so the worker outlives Close's wait. Close
 * returns after about 4.1 s and leaves every resource to the worker; a new
 * Open is refused until the worker has ended and given them back. */
TEST_F(OpenCloseTest, CloseLeavesTheResourcesToAWorkerThatDoesNotEnd) {
  Host host;
  OpenOk(host);
  FaultReset();
  FaultFailNth(PLAT_FAULT_POST_MESSAGE, 2); // Close: WM_CAPTURE_STOP, then the lost WM_QUIT
  int64_t start = NowMs();
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  int64_t elapsed = NowMs() - start;
  EXPECT_GE(elapsed, 4000);
  EXPECT_LT(elapsed, 8000);
  EXPECT_EQ(FaultCalls(PLAT_FAULT_POST_MESSAGE), 2);

  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), 3);
  EXPECT_EQ(PlatDiagLiveEvents(), 2);
  Host early;
  EXPECT_EQ(QUINDEL_Open(&early.params), ERR_NO_MEMORY);
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE); // nothing to do: the worker owns the release
  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), 3);

  FaultReset();
  ASSERT_NE(PlatPostThreadMessage(host.threadId, PLAT_WM_QUIT, 0, 0), 0);
  EXPECT_TRUE(NoLeaks()) << LeakReport();

  Host later;
  OpenOk(later);
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
}

/* A worker that outlives Close (its WM_QUIT lost) and then still ends a
 * driver-mode wait loop: the host may have freed its status variable and
 * its event once Close returned, so neither is touched any more. */
TEST_F(OpenCloseTest, AWorkerThatOutlivesCloseLeavesTheHostsStatusAndEventAlone) {
  UseMode(Mode::Driver);
  Host host;
  OpenOk(host);
  StartParams start = Recording();
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  FaultReset();
  FaultFailNth(PLAT_FAULT_POST_MESSAGE, 2); // Close: WM_CAPTURE_STOP, then the lost WM_QUIT
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  FaultReset();

  PlatHandle event = PlatCreateEvent();
  std::atomic_ref<int32_t>(host.status).store(-7);
  // The worker runs the wait loop now (Close set the stop event: it ends at
  // once), writes its result and sets the event, then ends.
  ASSERT_NE(
      PlatPostThreadMessage(host.threadId, WM_CAPTURE_WAIT, reinterpret_cast<uintptr_t>(event), 0),
      0);
  ASSERT_NE(PlatPostThreadMessage(host.threadId, PLAT_WM_QUIT, 0, 0), 0);
  for (int64_t end = NowMs() + 6000; PlatDiagLiveThreads() != 0 && NowMs() < end;)
    PlatSleep(5);
  EXPECT_EQ(PlatDiagLiveThreads(), 0) << "the worker has ended";
  EXPECT_EQ(host.Status(), -7);
  EXPECT_FALSE(IsSet(event));
  PlatCloseHandle(event);
  EXPECT_TRUE(NoLeaks()) << LeakReport();
}

/* Close during a sound-card capture (from the synthetic tone source): its
 * WM_CAPTURE_STOP runs the stop sequence, and the monitor playback is
 * released only after it, once the worker has ended. */
TEST_F(OpenCloseTest, CloseDuringASoundCardCaptureStopsItBeforeReleasing) {
  setenv("QUINDEL_WAVEIN", "tone", 1);
  Settings({Dword("PlayPCM", 1)});
  Host host;
  OpenOk(host);
  StartParams start = Recording();
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  EXPECT_EQ(gState._bSoundCardRunning.load(), 1);
  PlatHandle done = PlatCreateEvent();
  QUINDEL_StartWaitEvent(done);
  int64_t begin = NowMs();
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_LT(NowMs() - begin, 3500);
  unsetenv("QUINDEL_WAVEIN");
  EXPECT_TRUE(IsSet(done));
  EXPECT_EQ(gState._bSoundCardRunning.load(), 0);
  EXPECT_EQ(gState._bStopProcessing.load(), 1);
  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), 0); // released by Close, not left to the worker
  std::vector<std::string> ops = fakes::Ops();
  auto encoderClose = std::find(ops.begin(), ops.end(), "ENCODER_Close");
  auto playbackClose = std::find(ops.begin(), ops.end(), "PLAYPCM_Close");
  ASSERT_NE(encoderClose, ops.end());
  ASSERT_NE(playbackClose, ops.end());
  EXPECT_LT(encoderClose - ops.begin(), playbackClose - ops.begin());
  PlatCloseHandle(done);
}

/* In driver mode the worker stays in the wait loop for the whole capture;
 * Close stops the driver and ends the loop before it releases anything. */
TEST_F(OpenCloseTest, CloseInDriverModeEndsARunningWaitLoopFirst) {
  UseMode(Mode::Driver);
  Host host;
  OpenOk(host);
  StartParams start = Recording();
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  PlatHandle done = PlatCreateEvent();
  QUINDEL_StartWaitEvent(done);
  int64_t begin = NowMs();
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_LT(NowMs() - begin, 3000);
  EXPECT_TRUE(IsSet(done));
  EXPECT_EQ(host.Status(), ERR_NONE);
  EXPECT_EQ(fakes::CountOf("QBT_StopCapture"), 1u);
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), 1u); // by the wait loop, once
  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), 0);       // released by Close, not left to the worker
  PlatCloseHandle(done);
}

/* A driver-mode capture that Close meets before any wait loop ran: Close
 * stops the driver and closes the encoder that StartCapture opened. */
TEST_F(OpenCloseTest, CloseInDriverModeClosesTheEncoderOfACaptureWithoutAWaitLoop) {
  UseMode(Mode::Driver);
  Host host;
  OpenOk(host);
  StartParams start = Recording();
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_EQ(fakes::CountOf("QBT_StopCapture"), 1u);
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), 1u);
  EXPECT_EQ(gState._bEncoderOpen.load(), 0);
}

} // namespace
} // namespace ctl

/*
 * worker_test.cpp - the worker's messages, the saved host event, the
 * common tail, the stop entry points and the dump file's life.
 *
 * The worker handles its messages in posting order, so a WM_CAPTURE_STOP
 * posted last, in sound-card mode, is a barrier: once the event it sets is
 * set, every message before it has been handled.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "capture/soundcard.h"
#include "control/control_support.h"
#include "control/lifecycle.h"
#include "fakes/fake_calls.h"
#include "state/capture_state.h"
#include "support/fault_injector.h"

/* Every message posted to a thread passes through here (a link-time wrap of
 * the platform call), so that a test can count the stop messages. */
namespace {
std::atomic<int> gStopPosts{0};
} // namespace

extern "C" int __real_PlatPostThreadMessage(uint32_t, uint32_t, uintptr_t, intptr_t);
extern "C" int __wrap_PlatPostThreadMessage(uint32_t thread, uint32_t message, uintptr_t wParam,
                                            intptr_t lParam) {
  if (message == WM_CAPTURE_STOP)
    gStopPosts.fetch_add(1);
  return __real_PlatPostThreadMessage(thread, message, wParam, lParam);
}

namespace ctl {
namespace {

class WorkerTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    for (PlatHandle &event : events_)
      event = PlatCreateEvent();
  }
  void TearDown() override {
    QUINDEL_Close(); // before the events: its WM_CAPTURE_STOP sets the saved one
    for (PlatHandle event : events_)
      PlatCloseHandle(event);
    ControlTest::TearDown();
  }
  void Post(uint32_t message, PlatHandle event = nullptr) {
    ASSERT_NE(PlatPostThreadMessage(host_.threadId, message, reinterpret_cast<uintptr_t>(event), 0),
              0);
  }
  /* Waits until the worker has handled everything posted so far. */
  void Barrier(PlatHandle event) {
    PlatResetEvent(event);
    Post(WM_CAPTURE_WAIT, event);
    Post(WM_CAPTURE_STOP);
    ASSERT_TRUE(WaitSet(event));
  }
  std::string DumpPath(const char *name) {
    return "/tmp/quindel_ctl_" + std::to_string(static_cast<long>(getpid())) + "_" + name;
  }
  Host host_;
  PlatHandle events_[3] = {};
};

TEST_F(WorkerTest, OnlyTheLatestSavedEventIsSetAndOnlyByAStop) {
  OpenOk(host_);
  Post(WM_CAPTURE_WAIT, events_[0]);
  Post(WM_CAPTURE_IDLE);
  Post(WM_CAPTURE_DATA); // an empty ring: nothing to do
  Post(WM_CAPTURE_WAIT, events_[1]);
  Post(WM_CAPTURE_STOP);
  ASSERT_TRUE(WaitSet(events_[1]));
  EXPECT_FALSE(IsSet(events_[0])); // neither IDLE, DATA nor WAIT ran the tail

  // The event stays saved: every later stop sets it again, Close's too.
  PlatResetEvent(events_[1]);
  EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  EXPECT_TRUE(WaitSet(events_[1]));
  PlatResetEvent(events_[1]);
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_TRUE(IsSet(events_[1]));
  EXPECT_FALSE(IsSet(events_[0]));
}

TEST_F(WorkerTest, AStopWithoutACaptureClosesTheDumpFileBeforeSettingTheEvent) {
  OpenOk(host_);
  FailSoundCardStart();
  std::string dump = DumpPath("stop.mp2");
  StartParams start = Recording(1, dump.c_str());
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START);
  EXPECT_NE(gState._hDumpFile.load(), nullptr); // left open by the failed start
  EXPECT_EQ(gState._bSoundCardRunning.load(), 0);
  EXPECT_EQ(host_.Status(), ERR_NONE);

  Post(WM_CAPTURE_WAIT, events_[0]);
  Post(WM_CAPTURE_IDLE);
  Post(WM_CAPTURE_STOP);
  ASSERT_TRUE(WaitSet(events_[0]));
  EXPECT_EQ(gState._hDumpFile.load(), nullptr);
  EXPECT_EQ(std::remove(dump.c_str()), 0);
}

TEST_F(WorkerTest, StartCaptureReplacesOrDropsTheDumpFileOfTheLastCapture) {
  OpenOk(host_);
  FailSoundCardStart();
  std::string first = DumpPath("first.mp2");
  StartParams withDump = Recording(1, first.c_str());
  ASSERT_EQ(QUINDEL_StartCapture(&withDump), ERR_SOUNDCARD_START);
  PlatWriteFile(gState._hDumpFile.load(), "stale", 5, nullptr);

  StartParams withoutDump = Recording(1, nullptr);
  ASSERT_EQ(QUINDEL_StartCapture(&withoutDump), ERR_SOUNDCARD_START);
  EXPECT_EQ(gState._hDumpFile.load(), nullptr);
  FILE *written = std::fopen(first.c_str(), "rb");
  ASSERT_NE(written, nullptr);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, written), 5u); // flushed by the close
  std::fclose(written);

  ASSERT_EQ(QUINDEL_StartCapture(&withDump), ERR_SOUNDCARD_START);
  written = std::fopen(first.c_str(), "rb");
  EXPECT_EQ(std::fread(text, 1, sizeof text, written), 0u); // created anew: truncated
  std::fclose(written);
  std::remove(first.c_str());
}

TEST_F(WorkerTest, StopEntryPointsMarkTheStopInSoundCardMode) {
  OpenOk(host_);
  // Without a capture a stop leaves the processing of the next capture
  // alone; it is only answered.
  EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  EXPECT_EQ(gState._bStopProcessing.load(), 0);
  gState._iStopRequest = kStopNone; // as while a capture runs
  EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  EXPECT_EQ(gState._bStopProcessing.load(), 1);
  EXPECT_EQ(gState._bErrorStop.load(), 0);
  gState._bStopProcessing = 0;
  EXPECT_EQ(QUINDEL_ErrorStopWaitEvent(), ERR_NONE);
  EXPECT_EQ(gState._bStopProcessing.load(), 1);
  EXPECT_EQ(gState._bErrorStop.load(), 1);
  EXPECT_EQ(PlatWaitForSingleObject(gState._hStopEvent, 0), PLAT_WAIT_TIMEOUT);
  gState._bErrorStop = 0;
  gState._bStopProcessing = 0;
  gState._iStopRequest = kStopIdle;
}

/* A capture's stops post one message: a second one would be handled after
 * the host's event was set and could end the next capture. */
TEST_F(WorkerTest, RepeatedStopsOfOneCaptureSetTheEventOnce) {
  setenv("QUINDEL_WAVEIN", "tone", 1);
  OpenOk(host_);
  StartParams start = Recording(1);
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  EXPECT_EQ(QUINDEL_StartWaitEvent(events_[0]), ERR_NONE);
  gStopPosts = 0;
  EXPECT_EQ(QUINDEL_ErrorStopWaitEvent(), ERR_NONE);
  EXPECT_EQ(QUINDEL_ErrorStopWaitEvent(), ERR_NONE);
  EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  EXPECT_EQ(gStopPosts.load(), 1);
  ASSERT_TRUE(WaitSet(events_[0]));
  PlatResetEvent(events_[0]);
  Barrier(events_[1]); // everything queued before it has been handled
  EXPECT_FALSE(IsSet(events_[0]));
  EXPECT_EQ(gState._bSoundCardRunning.load(), 0);
  unsetenv("QUINDEL_WAVEIN");
}

/* The start's zero frame is delivered on the host's thread inside
 * StartCapture; refused there, its stop ends the capture once it runs, and
 * the host's event, handed over after StartCapture returns, is set. */
TEST_F(WorkerTest, AFrameRefusedDuringTheStartEndsTheCaptureAndSetsTheLaterEvent) {
  setenv("QUINDEL_WAVEIN", "tone", 1);
  OpenOk(host_);
  fakes::Script("MxAddBuffer", {3});
  StartParams start = Recording(1);
  start.bMuxEnable = 1;
  start.iStartDelay = 1280;
  gStopPosts = 0;
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  EXPECT_EQ(host_.Status(), ERR_MUX);
  EXPECT_EQ(gStopPosts.load(), 1); // posted once the source was marked running
  EXPECT_EQ(QUINDEL_StartWaitEvent(events_[0]), ERR_NONE);
  ASSERT_TRUE(WaitSet(events_[0]));
  EXPECT_EQ(gState._bSoundCardRunning.load(), 0);
  EXPECT_EQ(gState._hWaveIn, nullptr);
  EXPECT_EQ(host_.Status(), ERR_MUX);
  unsetenv("QUINDEL_WAVEIN");
}

/* One captured chunk (384 bytes) in the ring: it reaches the framer unless
 * a stop came first, in which case the drain leaves it in the ring for the
 * stop sequence, which hands it on. */
class WorkerDrainTest : public WorkerTest, public testing::WithParamInterface<bool> {};

TEST_P(WorkerDrainTest, TheDrainStopsWhenCapturedDataIsNoLongerProcessed) {
  const bool stopped = GetParam();
  OpenOk(host_);
  static uint8_t data[kWaveBufferBytes];
  PlatWaveHdr header{};
  header.lpData = reinterpret_cast<char *>(data);
  header.dwBufferLength = kWaveBufferBytes;
  header.dwBytesRecorded = 384;
  PCMREC_ResetRing();
  gState._bStopCapture = 0;
  gState._iMuteFrames = 0;
  ASSERT_EQ(PCMREC_PushHeader(&header), 1) << "an empty ring takes a header";
  if (stopped) {
    gState._iStopRequest = kStopNone; // as while a capture runs
    EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  }
  Post(WM_CAPTURE_DATA);
  Barrier(events_[0]);
  EXPECT_EQ(PCMREC_PopHeader(), stopped ? &header : nullptr); // left for the stop
  EXPECT_EQ(gState._iAccumBytes, stopped ? 0 : 384);
  gState._bStopCapture = 1;
  gState._bStopProcessing = 0;
  gState._iStopRequest = kStopIdle;
}

INSTANTIATE_TEST_SUITE_P(Stop, WorkerDrainTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? "AfterAStop" : "WhileRecording";
                         });

class DriverWorkerTest : public WorkerTest {
protected:
  void SetUp() override {
    WorkerTest::SetUp();
    Settings(
        {Dword("FromSoundCard", 0), Dword("AudioBufferCount", 2), Dword("AudioBufferSize", 4096)});
  }
};

TEST_F(DriverWorkerTest, TheWaitLoopsResultReachesTheStatusBeforeTheEvent) {
  OpenOk(host_);
  StartParams start = Recording();
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  EXPECT_EQ(fakes::CountOf("CHIPCTL_InitAudioDAC"), 1u);
  EXPECT_EQ(gState._bEncoderOpen.load(), 1);
  EXPECT_EQ(PlatWaitForSingleObject(gState._hStopEvent, 0), PLAT_WAIT_TIMEOUT);
  host_.status = -1;
  QUINDEL_StartWaitEvent(events_[0]);
  EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  ASSERT_TRUE(WaitSet(events_[0]));
  EXPECT_EQ(host_.Status(), ERR_NONE);
  EXPECT_EQ(fakes::CountOf("QBT_StopCapture"), 1u);

  // A stop message changes nothing in driver mode. An event handed over
  // once the capture's end has been told answers the next capture: it is
  // not set now, and the next capture's end sets only it.
  PlatResetEvent(events_[0]);
  Post(WM_CAPTURE_STOP);
  Post(WM_CAPTURE_IDLE);
  QUINDEL_StartWaitEvent(events_[1]);
  EXPECT_EQ(PlatWaitForSingleObject(events_[1], 200), PLAT_WAIT_TIMEOUT)
      << "the ended capture is not told again";
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  QUINDEL_StartWaitEvent(events_[1]);
  EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  ASSERT_TRUE(WaitSet(events_[1]));
  EXPECT_FALSE(IsSet(events_[0]));
}

} // namespace
} // namespace ctl

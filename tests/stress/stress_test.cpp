/*
 * stress_test.cpp - stops and Close under stress, on the simulated
 * platform's virtual clock, in both capture modes: a stop at every point of
 * a capture (before the first buffer, at and around each completion,
 * during the start-up zero frame, while the worker drains buffers, during
 * a drift check), two stops at once, Close with a capture still running,
 * and a host event closed before the capture ends.
 *
 * Each must end without a crash, within its bound of virtual time (the
 * stop: the two bounded waits of the sound-card stop sequence, 1500 ms
 * each; Close: 100 ms, then at most 4000 ms for the worker), and with the
 * library usable again. Use after release shows under the address and
 * thread sanitizers (make test-asan, make test-tsan); a deadlock makes the
 * simulated platform report who waits for what and abort.
 *
 * The points inside a frame or a drift check are reached through link
 * seams: ENCODER_EncodeFrame and CheckAudioDrift are wrapped (--wrap), and
 * the wrapper hands the stop to another host thread while the frame or the
 * check is under way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/settings.h"
#include "extern/encoder.h"
#include "platform/platform.h"
#include "platform/sim/sim_control.h"
#include "quindel.h"
#include "state/capture_state.h"

extern "C" int32_t OUTSIDE_CALL __real_ENCODER_EncodeFrame(const uint8_t *, EncoderOutput *);
/* The library's CheckAudioDrift (C linkage, drift.h). */
extern "C" void __real_CheckAudioDrift();

namespace {

constexpr const char *kKey = QUINDEL_DEFAULT_SETTINGS_KEY;
constexpr double kStopBoundMs = 1500 + 1500 + 600; // the stop's two waits, and a buffer's work
constexpr double kCloseBoundMs = 100 + 4000 + 200;

enum class Mode { SoundCard, Driver };

/* ---- the hooks ---- */

using StopCall = int32_t(QUINDEL_CALL *)(void);

/* A stop made by another host thread while the hooked step waits. */
struct Interrupt {
  std::atomic<long> atEncode{-1}; // the encoder call (from 1) that triggers it
  std::atomic<bool> atDrift{false};
  std::atomic<StopCall> stop{nullptr};
  std::atomic<int> fired{0};
  std::atomic<long> encodes{0};
  std::atomic<int> drifts{0};
};
Interrupt gInterrupt;

uint32_t PLAT_CALLBACK StopThread(void *arg) {
  reinterpret_cast<StopCall>(arg)();
  return 0;
}

/* Runs the stop on a thread of its own and lets 20 ms of virtual time pass
 * inside the hooked step, so that the worker acts on the stop meanwhile. */
void FireStop() {
  StopCall stop = gInterrupt.stop.load();
  if (!stop)
    return;
  gInterrupt.fired.fetch_add(1);
  uint32_t id = 0;
  PlatHandle t = PlatCreateThread(StopThread, reinterpret_cast<void *>(stop), &id);
  PlatWaitForSingleObject(t, PLAT_INFINITE);
  PlatCloseHandle(t);
  PlatSleep(20);
}

} // namespace

extern "C" int32_t OUTSIDE_CALL __wrap_ENCODER_EncodeFrame(const uint8_t *frame,
                                                           EncoderOutput *output) {
  const long n = gInterrupt.encodes.fetch_add(1) + 1;
  if (n == gInterrupt.atEncode.load())
    FireStop();
  return __real_ENCODER_EncodeFrame(frame, output);
}

extern "C" void __wrap_CheckAudioDrift() {
  gInterrupt.drifts.fetch_add(1);
  if (gInterrupt.atDrift.exchange(false))
    FireStop();
  __real_CheckAudioDrift();
}

namespace {

/* ---- the host ---- */

class Stress : public ::testing::TestWithParam<Mode> {
protected:
  void SetUp() override {
    SimConfig config;
    config.ppm = 300;
    config.granularityMs = 15.625;
    config.jitterMs = 5;
    SimConfigure(config);
    SimRegistryClear();
    SimRegistrySetDword(kKey, "FromSoundCard", Driver() ? 0 : 1);
    SimRegistrySetDword(kKey, "PlayPCM", 1);
    SimRegistrySetDword(kKey, "PlayPCMMethod", 1);
    setenv("QUINDEL_CARD", "tone:440,ppm=300", 1);
    gInterrupt.atEncode = -1;
    gInterrupt.atDrift = false;
    gInterrupt.stop = nullptr;
    gInterrupt.fired = 0;
    gInterrupt.encodes = 0;
    gInterrupt.drifts = 0;
    event_ = PlatCreateEvent();
  }
  void TearDown() override {
    if (open_)
      QUINDEL_Close();
    if (event_)
      PlatCloseHandle(event_);
    gInterrupt.stop = nullptr;
  }

  bool Driver() const { return GetParam() == Mode::Driver; }

  void Open() {
    OpenParams p{};
    p.pStatus = &status_;
    p.pThreadId = &threadId_;
    p.pChannel = &channel_;
    ASSERT_EQ(QUINDEL_Open(&p), ERR_NONE);
    open_ = true;
  }
  void Start(int32_t startDelayMs = 0) {
    StartParams s{};
    s.bRecord = 1;
    s.iBitRate = 128;
    s.bMuxEnable = 1;
    s.iStartDelay = startDelayMs;
    ASSERT_EQ(QUINDEL_StartCapture(&s), ERR_NONE);
    if (Driver()) {
      ASSERT_EQ(QUINDEL_AddBuffers(), ERR_NONE);
    }
    QUINDEL_StartWaitEvent(event_);
  }
  /* A user stop, then the wait for the host's event: virtual ms taken. */
  double StopAndWait(StopCall stop = QUINDEL_UserStopWaitEvent) {
    const double t0 = SimNowMs();
    stop();
    EXPECT_EQ(PlatWaitForSingleObject(event_, 20000), PLAT_WAIT_OBJECT_0);
    return SimNowMs() - t0;
  }
  double Close() {
    const double t0 = SimNowMs();
    EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
    open_ = false;
    return SimNowMs() - t0;
  }
  int32_t Status() const { return std::atomic_ref<int32_t>(const_cast<int32_t &>(status_)).load(); }
  /* Another capture after the stressed one: it runs and ends cleanly. */
  void ExpectUsableAgain() {
    gInterrupt.stop = nullptr;
    if (!open_)
      Open();
    PlatResetEvent(event_);
    const long before = gInterrupt.encodes.load();
    Start();
    SimRunFor(2000);
    EXPECT_LT(StopAndWait(), kStopBoundMs);
    EXPECT_EQ(Status(), ERR_NONE);
    EXPECT_GT(gInterrupt.encodes.load(), before) << "the next capture encoded audio";
    EXPECT_LT(Close(), kCloseBoundMs);
  }

  PlatHandle event_ = nullptr;
  int32_t status_ = -1;
  uint32_t threadId_ = 0, channel_ = 1;
  bool open_ = false;
};

/* A stop at every few milliseconds of the first two buffers: before the
 * first completion, at it, between, while the first buffers are framed. */
TEST_P(Stress, AStopAtAnyMomentEndsTheCaptureInTime) {
  for (double at : {0.0, 1.0, 100.0, 521.0, 522.0, 522.5, 523.0, 530.0, 700.0, 1044.0, 1045.0,
                    1046.0, 1500.0, 3000.0}) {
    SCOPED_TRACE("stop at " + std::to_string(at) + " ms");
    Open();
    PlatResetEvent(event_);
    Start();
    if (at > 0)
      SimRunFor(at);
    EXPECT_LT(StopAndWait(), kStopBoundMs);
    EXPECT_EQ(Status(), ERR_NONE);
    EXPECT_LT(Close(), kCloseBoundMs);
  }
  ExpectUsableAgain();
}

/* A stop that comes while StartCapture is still at work: in sound-card
 * mode from another thread during the start-up zero frame (encoded inside
 * StartCapture when a start-up delay is asked for); in driver mode before
 * the host has handed the buffers over, so that the wait loop meets a stop
 * event that is already set. The host, as its calling order says, stops
 * (again) after StartWaitEvent. */
TEST_P(Stress, AStopDuringTheStart) {
  Open();
  if (Driver()) {
    StartParams s{};
    s.bRecord = 1;
    s.iBitRate = 128;
    s.bMuxEnable = 1;
    ASSERT_EQ(QUINDEL_StartCapture(&s), ERR_NONE);
    QUINDEL_UserStopWaitEvent();
    QUINDEL_AddBuffers();
    QUINDEL_StartWaitEvent(event_);
    EXPECT_EQ(PlatWaitForSingleObject(event_, 20000), PLAT_WAIT_OBJECT_0);
  } else {
    gInterrupt.stop = QUINDEL_UserStopWaitEvent;
    gInterrupt.atEncode = 1;
    Start(1280);
    EXPECT_EQ(gInterrupt.fired.load(), 1);
    SimRunFor(1000);
    EXPECT_LT(StopAndWait(), kStopBoundMs);
  }
  EXPECT_EQ(Status(), ERR_NONE);
  EXPECT_LT(Close(), kCloseBoundMs);
  ExpectUsableAgain();
}

/* A stop while the worker is in the middle of a buffer's frames. */
TEST_P(Stress, AStopWhileTheWorkerDrainsBuffers) {
  for (StopCall stop : {QUINDEL_UserStopWaitEvent, QUINDEL_ErrorStopWaitEvent}) {
    Open();
    PlatResetEvent(event_);
    gInterrupt.encodes = 0;
    gInterrupt.fired = 0;
    gInterrupt.stop = stop;
    gInterrupt.atEncode = 25; // the fifth frame of the second sound-card buffer
    Start();
    SimRunFor(3000);
    EXPECT_EQ(gInterrupt.fired.load(), 1);
    EXPECT_EQ(PlatWaitForSingleObject(event_, 20000), PLAT_WAIT_OBJECT_0);
    const int32_t expected =
        stop == QUINDEL_UserStopWaitEvent ? ERR_NONE : (Driver() ? ERR_CAPTURE_FAILED : ERR_NONE);
    EXPECT_EQ(Status(), expected);
    gInterrupt.stop = nullptr;
    EXPECT_LT(Close(), kCloseBoundMs);
  }
  ExpectUsableAgain();
}

/* A stop that comes while the drift controller runs (on the sound card's
 * callback thread, or on the worker in driver mode). */
TEST_P(Stress, AStopDuringADriftCheck) {
  Open();
  gInterrupt.stop = QUINDEL_UserStopWaitEvent;
  gInterrupt.atDrift = true;
  Start();
  // The first check: after 29 sound-card buffers (about 15 s), or 300
  // driver buffers of 9216 bytes (about 15.7 s).
  SimRunFor(20000);
  EXPECT_EQ(gInterrupt.fired.load(), 1);
  EXPECT_GE(gInterrupt.drifts.load(), 1);
  EXPECT_EQ(PlatWaitForSingleObject(event_, 20000), PLAT_WAIT_OBJECT_0);
  EXPECT_EQ(Status(), ERR_NONE);
  EXPECT_LT(Close(), kCloseBoundMs);
  ExpectUsableAgain();
}

/* Two stops at once from two host threads: both kinds, and two alike. */
TEST_P(Stress, TwoStopsAtOnce) {
  const std::pair<StopCall, StopCall> pairs[] = {
      {QUINDEL_UserStopWaitEvent, QUINDEL_UserStopWaitEvent},
      {QUINDEL_UserStopWaitEvent, QUINDEL_ErrorStopWaitEvent},
      {QUINDEL_ErrorStopWaitEvent, QUINDEL_ErrorStopWaitEvent}};
  for (const auto &[a, b] : pairs) {
    Open();
    PlatResetEvent(event_);
    Start();
    SimRunFor(1200);
    uint32_t id = 0;
    const double t0 = SimNowMs();
    PlatHandle ta = PlatCreateThread(StopThread, reinterpret_cast<void *>(a), &id);
    PlatHandle tb = PlatCreateThread(StopThread, reinterpret_cast<void *>(b), &id);
    EXPECT_EQ(PlatWaitForSingleObject(event_, 20000), PLAT_WAIT_OBJECT_0);
    EXPECT_LT(SimNowMs() - t0, kStopBoundMs);
    PlatWaitForSingleObject(ta, PLAT_INFINITE);
    PlatWaitForSingleObject(tb, PLAT_INFINITE);
    PlatCloseHandle(ta);
    PlatCloseHandle(tb);
    const bool error = a == QUINDEL_ErrorStopWaitEvent || b == QUINDEL_ErrorStopWaitEvent;
    if (Driver()) {
      EXPECT_EQ(Status(), error ? ERR_CAPTURE_FAILED : ERR_NONE);
    } else {
      EXPECT_EQ(Status(), ERR_NONE);
    }
    EXPECT_LT(Close(), kCloseBoundMs);
  }
  ExpectUsableAgain();
}

/* Close while a capture still runs: it ends the capture itself, within its
 * bound, and a new Open works. */
TEST_P(Stress, CloseWithTheCaptureStillRunning) {
  for (double at : {0.0, 600.0, 5000.0}) {
    SCOPED_TRACE("close at " + std::to_string(at) + " ms");
    Open();
    PlatResetEvent(event_);
    Start();
    if (at > 0)
      SimRunFor(at);
    EXPECT_LT(Close(), kCloseBoundMs);
    SimRunFor(5000); // a worker that outlived Close finishes its release
  }
  ExpectUsableAgain();
}

/* The host closes its event before the capture ends: setting it then must
 * neither crash nor touch freed memory. */
TEST_P(Stress, AHostEventClosedEarly) {
  Open();
  Start();
  SimRunFor(1500);
  PlatCloseHandle(event_);
  event_ = nullptr;
  QUINDEL_UserStopWaitEvent();
  SimRunFor(4000);
  EXPECT_EQ(Status(), ERR_NONE);
  EXPECT_LT(Close(), kCloseBoundMs);
  event_ = PlatCreateEvent();
  ExpectUsableAgain();
}

INSTANTIATE_TEST_SUITE_P(Modes, Stress, ::testing::Values(Mode::SoundCard, Mode::Driver),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                           return info.param == Mode::SoundCard ? "SoundCard" : "Driver";
                         });

} // namespace

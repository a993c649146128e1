/*
 * capture_sequence_test.cpp - several captures in a row, as a host runs
 * them over a long session: what one capture leaves must never reach the
 * next, every stop ends its capture and sets the host's event, and no
 * failure looks like success.
 *
 * Each row is one sequence of host calls on the POSIX platform (the tone
 * device, the fake capture-card driver, the fake encoder and multiplexer),
 * with the fast clock and the file seams of seams.h. The fixture keeps one
 * host (status variable and event) for the whole sequence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/host_files.h"
#include "extern/mux.h"
#include "extern/playback.h"
#include "fakes/fake_calls.h"
#include "faults/fault_harness.h"
#include "faults/seams.h"
#include "platform/posix/posix_diag.h"
#include "platform/posix/wavein/wavein_diag.h"
#include "state/capture_state.h"
#include "support/fault_injector.h"

namespace faults {
namespace {

/* ---- a host's other thread, acting while StartCapture runs ----
 * The multiplexer's and the playback library's calls are wrapped at link
 * time: a row arms an action for the nth frame handed to the multiplexer
 * (counted from the arming) or for the playback library's reset (inside
 * StartCapture, before any file of the capture is created). The action runs
 * on a thread of its own, as another thread of the host would, and is over
 * before the library goes on. */
using Action = void (*)();
std::atomic<Action> gAtMuxCall{nullptr};
std::atomic<int> gMuxCallsLeft{0};
std::atomic<Action> gAtPlaybackReset{nullptr};

void OnAnotherThread(Action action) {
  std::thread(action).join();
}

void ArmAtMuxCall(int n, Action action) {
  gMuxCallsLeft = n;
  gAtMuxCall = action;
}

void ArmAtPlaybackReset(Action action) {
  gAtPlaybackReset = action;
}

void UserStop() {
  QUINDEL_UserStopWaitEvent();
}

} // namespace
} // namespace faults

extern "C" {
MxMessage __real_MxAddBuffer(unsigned char stream, MxBuffer *buffer);
int32_t __real_PLAYPCM_Reset(void);

MxMessage __wrap_MxAddBuffer(unsigned char stream, MxBuffer *buffer) {
  if (faults::gAtMuxCall.load() && --faults::gMuxCallsLeft == 0)
    faults::OnAnotherThread(faults::gAtMuxCall.exchange(nullptr));
  return __real_MxAddBuffer(stream, buffer);
}

int32_t __wrap_PLAYPCM_Reset(void) {
  if (faults::Action action = faults::gAtPlaybackReset.exchange(nullptr))
    faults::OnAnotherThread(action);
  return __real_PLAYPCM_Reset();
}
}

namespace faults {
namespace {

class CaptureSequence;

struct Sequence {
  std::string name;
  std::function<void(CaptureSequence &)> run;
};

void PrintTo(const Sequence &s, std::ostream *os) {
  *os << s.name;
}

class CaptureSequence : public FaultTest, public ::testing::WithParamInterface<Sequence> {
public:
  void SetUp() override {
    FaultTest::SetUp();
    event_ = PlatCreateEvent();
    ForgetCalls();
  }
  void TearDown() override {
    gAtMuxCall = nullptr;
    gAtPlaybackReset = nullptr;
    QUINDEL_Close(); // before the event: its stop may set it
    PlatCloseHandle(event_);
    EXPECT_EQ(Leaks(), "");
    FaultTest::TearDown();
  }

  /* Opens in a mode, with the log asked for when log is true and the
   * monitor playback when monitor is. */
  void Open(Source source, bool log = false, bool monitor = false) {
    Scenario s;
    s.source = source;
    s.log = log;
    s.monitor = monitor;
    WriteSettings(SettingsFor(s));
    OpenParams open{};
    open.hDevice = reinterpret_cast<QuindelHandle>(0x5150);
    open.pStatus = &status_;
    open.pThreadId = &threadId_;
    open.pChannel = &channel_;
    open.byMuxStream = 3;
    ASSERT_EQ(QUINDEL_Open(&open), ERR_NONE);
    soundCard_ = source == Source::SoundCard;
  }

  static StartParams Params(int32_t startDelayMs = 0, int32_t muxEnable = 1,
                            int32_t bitRate = 128) {
    StartParams start{};
    start.bRecord = 1;
    start.iBitRate = bitRate;
    start.dwEncoderParam = 7;
    start.iStartDelay = startDelayMs;
    start.bMuxEnable = muxEnable;
    return start;
  }

  /* StartCapture; in driver mode the host then hands the buffers over,
   * which the driver completes only as MoreFrames asks. */
  int32_t Start(const StartParams &start) {
    next_ = 0;
    const int32_t result = QUINDEL_StartCapture(&start);
    if (result == ERR_NONE && !soundCard_) {
      EXPECT_EQ(QUINDEL_AddBuffers(), ERR_NONE);
    }
    return result;
  }
  void HandOverEvent() { EXPECT_EQ(QUINDEL_StartWaitEvent(event_), ERR_NONE); }

  /* Driver mode: the driver completes `buffers` more buffers (two frames
   * each, at most a round of them), in the order they were handed over. */
  void Feed(int buffers) {
    const uint32_t count = gSettings.AudioBufferCount;
    for (int i = 0; i < buffers && i < static_cast<int>(count); ++i) {
      PlatSetEvent(gState._aCaptureBuffer[next_].Overlapped.hEvent);
      next_ = (next_ + 1) % count;
    }
  }

  /* Waits until the encoder has seen `frames` more frames than now (in
   * driver mode the driver is fed for them first). */
  bool MoreFrames(size_t frames) {
    const size_t until = fakes::CountOf("ENCODER_EncodeFrame") + frames;
    if (!soundCard_)
      Feed(static_cast<int>(frames / 2 + 1));
    for (int i = 0; i < 2000; ++i) {
      if (fakes::CountOf("ENCODER_EncodeFrame") >= until)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  bool EventSet(uint32_t ms = 5000) {
    return PlatWaitForSingleObject(event_, ms) == PLAT_WAIT_OBJECT_0;
  }

  /* A user (or error) stop and the wait for the host's event. */
  bool StopAndWait(bool error = false) {
    if (error)
      QUINDEL_ErrorStopWaitEvent();
    else
      QUINDEL_UserStopWaitEvent();
    return EventSet();
  }

  int32_t Status() const { return std::atomic_ref<int32_t>(const_cast<int32_t &>(status_)).load(); }

  /* The multiplexer calls that handed over the silent frame. */
  size_t SilentFramesSent() const {
    const auto silent = static_cast<int64_t>(reinterpret_cast<uintptr_t>(gState._abyMuteFrame));
    size_t n = 0;
    for (const fakes::Call &c : fakes::CallsOf("MxAddBuffer"))
      n += c.args[5] == silent;
    return n;
  }

  /* The lines of the diagnostic log that begin with prefix. */
  std::vector<std::string> LogLines(const std::string &prefix) const {
    std::ifstream in(dir_ + "/AudioErr.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0)
        lines.push_back(line);
    return lines;
  }

  const std::string &DumpPath() const { return dump_; }
  const std::string &HostDir() const { return dir_; }

  /* The dump file's size, or -1 when there is none. */
  long DumpBytes() const {
    std::ifstream dump(dump_, std::ios::binary | std::ios::ate);
    return dump ? static_cast<long>(dump.tellg()) : -1;
  }

  /* Forgets the calls so far; the driver's buffers stay full. */
  static void ForgetCalls() {
    fakes::Reset();
    fakes::SetDefault("QBT_Bytes", 9216);
  }

  int32_t status_ = -1;
  uint32_t threadId_ = 0;
  uint32_t channel_ = 5;
  bool soundCard_ = true;
  uint32_t next_ = 0; // driver mode: the buffer the driver completes next
  PlatHandle event_ = nullptr;
};

TEST_P(CaptureSequence, LeavesNothingToTheNextCaptureAndReportsEveryOutcome) {
  GetParam().run(*this);
}

/* A capture with the default record that runs a few frames and ends with a
 * user stop and status 0: the proof that the library is usable again. */
void CaptureThatEndsWell(CaptureSequence &t) {
  ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(2));
  ASSERT_TRUE(t.StopAndWait());
  EXPECT_EQ(t.Status(), ERR_NONE);
}

/* ---- what one capture leaves ---- */

/* A sound-card start with a start-up delay of 1280 ms (48 silent frames)
 * fails with 59; after Close and an Open in driver mode, the driver
 * capture sends no silent frame at all. */
void FailedSoundCardStartThenDriverCapture(CaptureSequence &t) {
  t.Open(Source::SoundCard);
  FaultFailNth(PLAT_FAULT_WAVEIN_OPEN, 1);
  ASSERT_EQ(t.Start(CaptureSequence::Params(1280)), ERR_SOUNDCARD_START);
  ASSERT_EQ(QUINDEL_Close(), ERR_NONE);
  FaultReset();

  t.Open(Source::Driver);
  ASSERT_EQ(t.Start(CaptureSequence::Params(1280)), ERR_NONE);
  EXPECT_EQ(gState._iMuteFrames.load(), 0) << "driver mode has no start-up frames";
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(4));
  ASSERT_TRUE(t.StopAndWait());
  EXPECT_EQ(t.Status(), ERR_NONE);
  EXPECT_EQ(t.SilentFramesSent(), 0u);
  EXPECT_GE(fakes::CountOf("MxAddBuffer"), 4u);
}

/* A capture without delivery whose first buffer came about 920 ms late,
 * then a recording that starts on time: the recording pays out only its
 * own lost time, which the log's first-call line measures. */
void LateCaptureThenOnTimeRecording(CaptureSequence &t) {
  t.Open(Source::SoundCard, true);
  ASSERT_EQ(t.Start(CaptureSequence::Params(0, 0)), ERR_NONE);
  seams::JumpClock(1000);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(4));
  ASSERT_TRUE(t.StopAndWait());
  ASSERT_EQ(t.LogLines("FC:").size(), 1u);
  EXPECT_GT(std::stol(t.LogLines("FC:")[0].substr(3)), 1000) << "the first buffer came late";
  EXPECT_EQ(t.SilentFramesSent(), 0u) << "without delivery";

  CaptureSequence::ForgetCalls();
  ASSERT_EQ(t.Start(CaptureSequence::Params(0, 1)), ERR_NONE);
  PlatResetEvent(t.event_);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(4));
  ASSERT_TRUE(t.StopAndWait());
  EXPECT_EQ(t.Status(), ERR_NONE);
  const std::vector<std::string> first = t.LogLines("FC:");
  ASSERT_EQ(first.size(), 1u);
  const long late = std::stol(first[0].substr(3)) - 600;
  const size_t own = late > 0 ? static_cast<size_t>(late * 44100 / 1152000) : 0;
  EXPECT_EQ(t.SilentFramesSent(), own) << first[0];
  EXPECT_EQ(t.LogLines(" add Frame:").size(), late > 0 ? 1u : 0u);
}

/* A device that stops delivering (every re-queue refused from the 25th on,
 * so that its buffers run out): the delivery watch ends the capture with
 * ERR_DEVICE_LOST and sets the host's event; the frames before are kept,
 * and the next capture, on a healthy device, ends well with 0. */
void ASilentDeviceThenACaptureThatEndsWell(CaptureSequence &t) {
  t.Open(Source::SoundCard);
  FaultFailNth(PLAT_FAULT_WAVEIN_ADD, 25, true);
  ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.EventSet(30000)) << "the capture ends without a stop";
  EXPECT_EQ(t.Status(), ERR_DEVICE_LOST);
  EXPECT_GE(fakes::CountOf("ENCODER_EncodeFrame"), 20u * 20u);
  FaultReset();

  CaptureSequence::ForgetCalls();
  PlatResetEvent(t.event_);
  CaptureThatEndsWell(t);
}

/* ---- every stop ends its capture ---- */

/* A driver capture started and error-stopped before the worker has entered
 * the wait loop (before the host's event is handed over) ends with 19; the
 * next capture starts without the error stop. */
void ErrorStopBeforeTheWaitLoopThenAGoodCapture(CaptureSequence &t) {
  ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE);
  EXPECT_EQ(QUINDEL_ErrorStopWaitEvent(), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.EventSet());
  EXPECT_EQ(t.Status(), ERR_CAPTURE_FAILED);
  PlatResetEvent(t.event_);
  CaptureThatEndsWell(t);
}

/* A driver-mode error stop before the worker has entered the wait loop
 * (right after the start, before the host's event is handed over). */
void ErrorStopBeforeTheWaitLoop(CaptureSequence &t) {
  t.Open(Source::Driver);
  ErrorStopBeforeTheWaitLoopThenAGoodCapture(t);
}

/* After the capture has ended, every further stop sets the event again,
 * user or error stop, at once. */
void StopsAfterTheEnd(CaptureSequence &t, Source source) {
  t.Open(source);
  ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(2));
  ASSERT_TRUE(t.StopAndWait());
  const int32_t status = t.Status();
  for (bool error : {false, true, false}) {
    PlatResetEvent(t.event_);
    EXPECT_TRUE(t.StopAndWait(error)) << (error ? "error stop" : "user stop");
  }
  EXPECT_EQ(t.Status(), status) << "a stop after the end changes no status";
}

/* An event handed over before any capture answers the first capture:
 * stops before it do not set it. A start refused with 17 ends that
 * capture, and every stop after it sets the saved event. */
void StopsWithoutACapture(CaptureSequence &t, Source source) {
  t.Open(source);
  t.HandOverEvent();
  for (int i = 0; i < 2; ++i) {
    QUINDEL_UserStopWaitEvent();
    EXPECT_FALSE(t.EventSet(100)) << "stop " << i << " before any capture";
  }
  StartParams start = CaptureSequence::Params();
  start.pszDumpFile = "/nonexistent-folder/dump.mp2";
  ASSERT_EQ(t.Start(start), ERR_DUMP_OPEN);
  for (int i = 0; i < 2; ++i) {
    PlatResetEvent(t.event_);
    EXPECT_TRUE(t.StopAndWait()) << "stop " << i << " after the refused start";
  }
}

/* A stop asked for after a capture has ended, at once followed by the next
 * start: the next capture runs, and its event is set only by its own
 * stop. */
void ALateStopAndTheNextCapture(CaptureSequence &t, Source source) {
  t.Open(source);
  ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(2));
  ASSERT_TRUE(t.StopAndWait());
  for (int round = 0; round < 3; ++round) {
    QUINDEL_UserStopWaitEvent(); // late: the capture has ended
    ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE) << round;
    PlatResetEvent(t.event_);
    t.HandOverEvent();
    ASSERT_TRUE(t.MoreFrames(30)) << "the next capture runs on, round " << round;
    EXPECT_FALSE(t.EventSet(0)) << "its event waits for its own stop, round " << round;
    ASSERT_TRUE(t.StopAndWait());
    EXPECT_EQ(t.Status(), ERR_NONE);
  }
}

/* A stop asked for capture N reaches the worker only after capture N+1
 * has started (the worker was still busy with N's end when it was
 * posted): it is N's, so N+1 runs on and its event waits for its own
 * stop. */
void AStopOfTheLastCaptureHandledAfterTheNextStart(CaptureSequence &t) {
  t.Open(Source::SoundCard);
  CaptureThatEndsWell(t);
  const uint32_t ended = gState._dwCaptureSerial.load();
  ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE);
  PlatResetEvent(t.event_);
  t.HandOverEvent();
  ASSERT_TRUE(PlatPostThreadMessage(t.threadId_, WM_CAPTURE_STOP, ended, 0));
  ASSERT_TRUE(t.MoreFrames(30)) << "the new capture runs on";
  EXPECT_FALSE(t.EventSet(0)) << "its event waits for its own stop";
  ASSERT_TRUE(t.StopAndWait());
  EXPECT_EQ(t.Status(), ERR_NONE);
}

/* The host folder lacks the silent-frame file for 64 kbit/s: the start-up
 * delay still reaches the stream, as the built-in frame (a Layer II header
 * of its own, 209 bytes), and the log says which frame was used. */
void MissingSilentFrameFile(CaptureSequence &t) {
  t.Open(Source::SoundCard, true);
  ASSERT_EQ(t.Start(CaptureSequence::Params(1280, 1, 64)), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(4));
  ASSERT_TRUE(t.StopAndWait());
  EXPECT_EQ(t.Status(), ERR_NONE);
  // 48 start-up frames, and the lost-time frames of a first buffer that a
  // loaded machine delivered late (the log's first-call line measures it).
  const std::vector<std::string> first = t.LogLines("FC:");
  ASSERT_EQ(first.size(), 1u);
  const long late = std::stol(first[0].substr(3)) - 600;
  const size_t lost = late > 0 ? static_cast<size_t>(late * 44100 / 1152000) : 0;
  EXPECT_EQ(t.SilentFramesSent(), 48u + lost) << first[0];
  for (const fakes::Call &c : fakes::CallsOf("MxAddBuffer"))
    if (c.args[5] == static_cast<int64_t>(reinterpret_cast<uintptr_t>(gState._abyMuteFrame))) {
      EXPECT_EQ(c.args[2], 209);  // bytes
      EXPECT_EQ(c.args[4], 0xFF); // the first byte of a frame header
    }
  const std::vector<std::string> lines = t.LogLines("MuteFrame:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("MuteFrame: 209 ", 0), 0u) << lines[0];
}

/* Close meets a driver capture that never had its wait loop; the next
 * Open starts captures as usual. */
void CloseDuringADriverCaptureThenOpenAgain(CaptureSequence &t) {
  t.Open(Source::Driver);
  ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE);
  ASSERT_EQ(QUINDEL_Close(), ERR_NONE);
  t.Open(Source::Driver);
  CaptureThatEndsWell(t);
}

/* ---- no failure looks like success ---- */

/* StartCapture while a capture runs is refused: the running capture goes
 * on with its one device and encoder, and ends as usual. */
void StartWhileRunning(CaptureSequence &t, Source source) {
  t.Open(source);
  ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(2));
  const size_t opens = fakes::CountOf("ENCODER_Open");
  StartParams again = CaptureSequence::Params();
  EXPECT_EQ(QUINDEL_StartCapture(&again), ERR_CAPTURE_RUNNING);
  EXPECT_EQ(QUINDEL_StartCapture(nullptr), ERR_NO_START_PARAMS);
  EXPECT_EQ(fakes::CountOf("ENCODER_Open"), opens) << "nothing new was opened";
  EXPECT_EQ(PlatDiagOpenWaveInDevices(), source == Source::SoundCard ? 1 : 0);
  EXPECT_EQ(fakes::CountOf("PLAYPCM_Reset"), 1u) << "the running capture was not reset";
  ASSERT_TRUE(t.MoreFrames(20)) << "the running capture goes on";
  EXPECT_FALSE(t.EventSet(0));
  ASSERT_TRUE(t.StopAndWait());
  EXPECT_EQ(t.Status(), ERR_NONE);
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), fakes::CountOf("ENCODER_Open"));
}

/* A bit rate the encoder cannot open fails the start and leaves nothing
 * running; StartCapture(NULL) is refused; a good start follows. */
void BadStarts(CaptureSequence &t, Source source) {
  t.Open(source);
  EXPECT_EQ(QUINDEL_StartCapture(nullptr), ERR_NO_START_PARAMS);
  for (int32_t rate : {999, 0, 129}) {
    EXPECT_EQ(t.Start(CaptureSequence::Params(0, 1, rate)), ERR_ENCODER_OPEN) << rate;
    EXPECT_EQ(FaultCalls(PLAT_FAULT_WAVEIN_OPEN), 0) << "no device was opened for " << rate;
  }
  EXPECT_EQ(fakes::CountOf("ENCODER_EncodeFrame"), 0u);
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), fakes::CountOf("ENCODER_Open"));
  CaptureThatEndsWell(t);
}

/* A dump file on a full device (/dev/full takes nothing): the capture goes
 * on and ends with 18, the log says so once; the next capture, with a dump
 * file that can be written, ends with 0 and its dump file holds its
 * frames. */
void DumpOnAFullDevice(CaptureSequence &t, Source source) {
  t.Open(source, true);
  StartParams start = CaptureSequence::Params();
  start.pszDumpFile = "/dev/full";
  ASSERT_EQ(t.Start(start), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(30)); // more than the stream's 8 KiB buffer holds
  const size_t encoded = fakes::CountOf("ENCODER_EncodeFrame");
  ASSERT_TRUE(t.StopAndWait());
  EXPECT_EQ(t.Status(), ERR_DUMP_WRITE);
  EXPECT_GE(fakes::CountOf("MxAddBuffer"), encoded) << "the multiplexer got every frame";
  const std::vector<std::string> lines = t.LogLines("Error!!! DumpFile");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Error!!! DumpFile write failed after frame:", 0), 0u) << lines[0];
  PlatResetEvent(t.event_);
  EXPECT_TRUE(t.StopAndWait()) << "a stop after the end";
  EXPECT_EQ(t.Status(), ERR_DUMP_WRITE) << "kept by a later stop";

  CaptureSequence::ForgetCalls();
  start.pszDumpFile = t.DumpPath().c_str();
  PlatResetEvent(t.event_);
  ASSERT_EQ(t.Start(start), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(4));
  ASSERT_TRUE(t.StopAndWait());
  EXPECT_EQ(t.Status(), ERR_NONE);
  std::ifstream dump(t.DumpPath(), std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<size_t>(dump.tellg()), fakes::CountOf("ENCODER_EncodeFrame") * 418);
  EXPECT_TRUE(t.LogLines("Error!!! DumpFile").empty());
}

/* Someone who may write to the host folder has planted the log's name
 * and the silent-frame file's: first as symbolic links to files of
 * theirs, then as FIFOs. The library follows no link and opens no FIFO
 * there: each capture runs and ends with 0, without a log and with the
 * built-in silent frame; the planted entries and what they point to stay
 * as they were, and no start waits for a FIFO's reader. */
void PlantedEntriesInTheHostFolder(CaptureSequence &t, Source source) {
  namespace fs = std::filesystem;
  const std::string log = t.HostDir() + "/AudioErr.txt";
  const std::string mute = t.HostDir() + "/mute128.mp2";
  const std::string victim = t.HostDir() + "/victim.txt";
  const std::string secret = t.HostDir() + "/secret.bin";
  std::ofstream(victim) << "precious";
  std::ofstream(secret, std::ios::binary) << std::string(418, '\x77');
  fs::remove(mute);
  fs::create_symlink(victim, log);
  fs::create_symlink(secret, mute);
  t.Open(source, true);
  for (const char *planted : {"links", "FIFOs"}) {
    CaptureSequence::ForgetCalls();
    PlatResetEvent(t.event_);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(t.Start(CaptureSequence::Params(1280)), ERR_NONE) << planted;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2))
        << "the start waits for no reader of " << planted;
    EXPECT_FALSE(LogIsOpen()) << planted;
    t.HandOverEvent();
    ASSERT_TRUE(t.MoreFrames(2)) << planted;
    ASSERT_TRUE(t.StopAndWait()) << planted;
    EXPECT_EQ(t.Status(), ERR_NONE) << planted;
    const int64_t silent = static_cast<int64_t>(reinterpret_cast<uintptr_t>(gState._abyMuteFrame));
    for (const fakes::Call &c : fakes::CallsOf("MxAddBuffer")) {
      if (c.args[5] == silent) {
        EXPECT_EQ(c.args[4], 0xFF) << "the built-in frame, not the planted file's bytes";
      }
    }
    if (fs::is_symlink(log)) {
      EXPECT_TRUE(fs::is_symlink(mute));
      std::ifstream in(victim);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
      EXPECT_EQ(fs::file_size(secret), 418u);
      fs::remove(log);
      fs::remove(mute);
      ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
      ASSERT_EQ(mkfifo(mute.c_str(), 0644), 0);
    } else {
      EXPECT_TRUE(fs::is_fifo(log));
      EXPECT_TRUE(fs::is_fifo(mute));
    }
  }
}

/* ---- the start-up run is bounded and a stop ends it ---- */

/* A start-up delay beyond ten minutes either way is refused with 67 in
 * sound-card mode before anything is created; driver mode does not use
 * the delay and takes any. At the bound the start-up run is long (22968
 * silent frames), and a stop from another of the host's threads ends it at
 * once: StartCapture returns, the capture ends as a user stop and the
 * stream holds only the silent frames sent before the stop. */
void StartUpDelayBeyondTheBound(CaptureSequence &t, Source source) {
  t.Open(source);
  StartParams start = CaptureSequence::Params();
  start.pszDumpFile = t.DumpPath().c_str();
  for (int32_t delay :
       {INT_MAX, INT_MIN, QUINDEL_MAX_START_DELAY_MS + 1, -QUINDEL_MAX_START_DELAY_MS - 1}) {
    start.iStartDelay = delay;
    if (source == Source::Driver) {
      ASSERT_EQ(t.Start(start), ERR_NONE) << delay;
      t.HandOverEvent();
      ASSERT_TRUE(t.StopAndWait());
      EXPECT_EQ(t.SilentFramesSent(), 0u);
      PlatResetEvent(t.event_);
      continue;
    }
    EXPECT_EQ(t.Start(start), ERR_START_DELAY) << delay;
    EXPECT_EQ(t.DumpBytes(), -1) << "no dump file for " << delay;
    EXPECT_EQ(fakes::CountOf("ENCODER_Open"), 0u);
    EXPECT_EQ(FaultCalls(PLAT_FAULT_WAVEIN_OPEN), 0);
  }
  if (source == Source::Driver)
    return;

  start.iStartDelay = QUINDEL_MAX_START_DELAY_MS;
  ArmAtMuxCall(100, UserStop); // the encoded zero frame, then 99 silent frames
  ASSERT_EQ(t.Start(start), ERR_NONE);
  EXPECT_EQ(t.SilentFramesSent(), 99u) << "the stop ended the run";
  t.HandOverEvent();
  ASSERT_TRUE(t.EventSet());
  EXPECT_EQ(t.Status(), ERR_NONE);
  EXPECT_EQ(t.DumpBytes(), static_cast<long>(fakes::CountOf("ENCODER_EncodeFrame")) * 418);
  EXPECT_EQ(PlatDiagOpenFiles(), 0) << "the dump file is closed";

  // The longest skip is taken too, and a stop ends that capture as well.
  CaptureSequence::ForgetCalls();
  start.iStartDelay = -QUINDEL_MAX_START_DELAY_MS;
  PlatResetEvent(t.event_);
  ASSERT_EQ(t.Start(start), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.StopAndWait());
  EXPECT_EQ(t.SilentFramesSent(), 0u);
  PlatResetEvent(t.event_);
  CaptureThatEndsWell(t);
}

/* ---- a stop while StartCapture runs ---- */

/* A host's other thread stops the capture while StartCapture runs, before
 * the capture's files are created: the capture starts and ends as a user
 * stop, with status 0, its event set and its dump file whole (every frame
 * the encoder made, and closed); the next capture runs as usual. */
void AStopWhileStartCaptureRuns(CaptureSequence &t, Source source) {
  t.Open(source);
  StartParams start = CaptureSequence::Params(1280);
  start.pszDumpFile = t.DumpPath().c_str();
  for (int round = 0; round < 2; ++round) {
    CaptureSequence::ForgetCalls();
    ArmAtPlaybackReset(UserStop);
    ASSERT_EQ(t.Start(start), ERR_NONE) << round;
    EXPECT_EQ(t.SilentFramesSent(), 0u) << "the stop came before the start-up run";
    t.HandOverEvent();
    ASSERT_TRUE(t.EventSet()) << "the stop ended the capture, round " << round;
    EXPECT_EQ(t.Status(), ERR_NONE);
    EXPECT_EQ(PlatDiagOpenFiles(), 0) << "the dump file is closed";
    EXPECT_EQ(t.DumpBytes(), static_cast<long>(fakes::CountOf("ENCODER_EncodeFrame")) * 418);
    EXPECT_EQ(fakes::CountOf("ENCODER_Close"), fakes::CountOf("ENCODER_Open"));
    PlatResetEvent(t.event_);
  }
  CaptureSequence::ForgetCalls();
  CaptureThatEndsWell(t);
}

/* ---- every wait is answered, and only for its capture ---- */

/* A start that fails (64), a stop, then the host's event: it is set at
 * once, in both modes, for the capture that failed has ended. */
void AFailedStartThenAStopThenTheWait(CaptureSequence &t, Source source) {
  t.Open(source);
  ASSERT_EQ(t.Start(CaptureSequence::Params(0, 1, 129)), ERR_ENCODER_OPEN);
  QUINDEL_UserStopWaitEvent();
  t.HandOverEvent();
  EXPECT_TRUE(t.EventSet()) << "the failed start's end is answered";
  PlatResetEvent(t.event_);
  // Without a stop too: the event handed over after a failed start is set.
  ASSERT_EQ(t.Start(CaptureSequence::Params(0, 1, 129)), ERR_ENCODER_OPEN);
  t.HandOverEvent();
  EXPECT_TRUE(t.EventSet()) << "the second failed start's end is answered";
  PlatResetEvent(t.event_);
  CaptureThatEndsWell(t);
}

/* The host hands its event over for the next capture before starting it,
 * while other threads of the host stop the capture that has ended, over
 * and over: the event is not set until the next capture ends, and the next
 * start is never refused. (In driver mode the capture's wait loop runs on
 * the event handed over once it has started.) */
void ArmedForTheNextCaptureInAStopStorm(CaptureSequence &t, Source source) {
  t.Open(source);
  CaptureThatEndsWell(t);
  for (int round = 0; round < 6; ++round) {
    PlatResetEvent(t.event_);
    t.HandOverEvent(); // for the next capture: the last one's end was told
    std::atomic<bool> storm{true};
    std::vector<std::thread> stoppers;
    for (int k = 0; k < 2; ++k)
      stoppers.emplace_back([&storm, k] {
        while (storm.load()) {
          if (k == 0)
            QUINDEL_UserStopWaitEvent();
          else
            QUINDEL_ErrorStopWaitEvent();
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    storm = false;
    for (std::thread &stopper : stoppers)
      stopper.join();
    EXPECT_FALSE(t.EventSet(50)) << "the ended capture is not told again, round " << round;
    ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE) << round;
    if (source == Source::Driver)
      t.HandOverEvent(); // its wait loop runs on the event handed over for it
    ASSERT_TRUE(t.MoreFrames(4)) << round;
    EXPECT_FALSE(t.EventSet(0)) << "the next capture runs on, round " << round;
    ASSERT_TRUE(t.StopAndWait());
    EXPECT_EQ(t.Status(), ERR_NONE) << round;
  }
}

/* After a driver capture ended by an error stop (19), a wait loop that the
 * host runs itself before the next start answers 0, every time: the error
 * stop was the capture's, and has been answered. An error stop asked for
 * between the start and the wait loop still ends the loop with 19. */
void TheWaitLoopAfterAnErrorStop(CaptureSequence &t) {
  t.Open(Source::Driver);
  ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(2));
  ASSERT_TRUE(t.StopAndWait(true));
  EXPECT_EQ(t.Status(), ERR_CAPTURE_FAILED);
  EXPECT_EQ(QUINDEL_WaitEvent(), ERR_NONE);
  EXPECT_EQ(QUINDEL_WaitEvent(), ERR_NONE);
  PlatResetEvent(t.event_);
  ErrorStopBeforeTheWaitLoopThenAGoodCapture(t);
}

/* ---- nothing is created that a refused start or Close leaves behind ---- */

/* StartCapture without an Open (never opened here, and after a Close) is
 * refused with 59 and creates no dump file; a start refused with 64 or 67
 * creates none either. */
void RefusedStartsCreateNoFile(CaptureSequence &t, Source source) {
  StartParams start = CaptureSequence::Params();
  start.pszDumpFile = t.DumpPath().c_str();
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START) << "before any Open";
  EXPECT_EQ(t.DumpBytes(), -1);
  t.Open(source);
  ASSERT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START) << "after Close";
  EXPECT_EQ(t.DumpBytes(), -1);
  EXPECT_EQ(fakes::CountOf("ENCODER_Open"), 0u);

  t.Open(source);
  start.iBitRate = 129;
  EXPECT_EQ(t.Start(start), ERR_ENCODER_OPEN);
  EXPECT_EQ(t.DumpBytes(), -1) << "a start refused with 64";
  start.iBitRate = 128;
  start.iStartDelay = INT_MAX;
  if (source == Source::SoundCard) {
    EXPECT_EQ(t.Start(start), ERR_START_DELAY);
    EXPECT_EQ(t.DumpBytes(), -1) << "a start refused with 67";
  }
  CaptureThatEndsWell(t);
}

/* Driver buffers set up again (both modes) replace the set that exists,
 * and are never released or replaced under a running driver capture (62:
 * the capture goes on and ends with 0); the monitor entry points set
 * nothing up after Close or before an Open. The fixture finds no memory
 * block or event left over. */
void BuffersAndMonitorOutsideTheirTime(CaptureSequence &t, Source source) {
  EXPECT_EQ(QUINDEL_StopPlayBack(), 0) << "before any Open";
  t.Open(source, false, true);
  const long blocks = PlatDiagLiveGlobalBlocks();
  const long events = PlatDiagLiveEvents();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(QUINDEL_AllocateBuffers(), ERR_NONE);
  EXPECT_EQ(QUINDEL_StopPlayBack(), 0);
  EXPECT_EQ(QUINDEL_StopPlayBack(), 0);
  const long driverBlocks = source == Source::SoundCard ? 20 : 0;
  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), blocks + driverBlocks) << "one set of driver buffers";
  EXPECT_EQ(PlatDiagLiveEvents(), events + driverBlocks);

  ASSERT_EQ(t.Start(CaptureSequence::Params()), ERR_NONE);
  t.HandOverEvent();
  ASSERT_TRUE(t.MoreFrames(2));
  if (source == Source::Driver) {
    EXPECT_EQ(QUINDEL_FreeBuffers(), ERR_CAPTURE_RUNNING);
    EXPECT_EQ(QUINDEL_AllocateBuffers(), ERR_CAPTURE_RUNNING);
    ASSERT_TRUE(t.MoreFrames(4)) << "the capture goes on with its buffers";
  }
  ASSERT_TRUE(t.StopAndWait());
  EXPECT_EQ(t.Status(), ERR_NONE);

  ASSERT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_EQ(QUINDEL_StopPlayBack(), 0) << "after Close";
  EXPECT_EQ(QUINDEL_PausePlayPCM(), 0);
  EXPECT_EQ(QUINDEL_RestartPlayPCM(), 0);
  EXPECT_EQ(QUINDEL_StartPlayBack(), 0);
  EXPECT_EQ(PlatDiagLiveGlobalBlocks(), 0) << "Close freed every block";
}

std::vector<Sequence> Sequences() {
  std::vector<Sequence> rows = {
      {"FailedSoundCardStartThenDriverCapture", FailedSoundCardStartThenDriverCapture},
      {"LateCaptureThenOnTimeRecording", LateCaptureThenOnTimeRecording},
      {"ASilentDeviceThenACaptureThatEndsWell", ASilentDeviceThenACaptureThatEndsWell},
      {"DriverErrorStopBeforeTheWaitLoop", ErrorStopBeforeTheWaitLoop},
      {"MissingSilentFrameFile", MissingSilentFrameFile},
      {"AStopOfTheLastCaptureHandledAfterTheNextStart",
       AStopOfTheLastCaptureHandledAfterTheNextStart},
      {"CloseDuringADriverCaptureThenOpenAgain", CloseDuringADriverCaptureThenOpenAgain},
      {"TheWaitLoopAfterAnErrorStop", TheWaitLoopAfterAnErrorStop},
  };
  const std::pair<const char *, void (*)(CaptureSequence &, Source)> perMode[] = {
      {"StopsAfterTheEnd", StopsAfterTheEnd},
      {"StopsWithoutACapture", StopsWithoutACapture},
      {"ALateStopAndTheNextCapture", ALateStopAndTheNextCapture},
      {"StartWhileRunning", StartWhileRunning},
      {"BadStarts", BadStarts},
      {"DumpOnAFullDevice", DumpOnAFullDevice},
      {"PlantedEntriesInTheHostFolder", PlantedEntriesInTheHostFolder},
      {"StartUpDelayBeyondTheBound", StartUpDelayBeyondTheBound},
      {"AStopWhileStartCaptureRuns", AStopWhileStartCaptureRuns},
      {"AFailedStartThenAStopThenTheWait", AFailedStartThenAStopThenTheWait},
      {"ArmedForTheNextCaptureInAStopStorm", ArmedForTheNextCaptureInAStopStorm},
      {"RefusedStartsCreateNoFile", RefusedStartsCreateNoFile},
      {"BuffersAndMonitorOutsideTheirTime", BuffersAndMonitorOutsideTheirTime},
  };
  for (const auto &row : perMode)
    for (Source source : {Source::SoundCard, Source::Driver}) {
      const auto run = row.second; // a copy: a lambda may not capture a structured binding
      rows.push_back(
          {std::string(row.first) + (source == Source::SoundCard ? "SoundCard" : "Driver"),
           [run, source](CaptureSequence &t) { run(t, source); }});
    }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Host, CaptureSequence, ::testing::ValuesIn(Sequences()),
                         [](const ::testing::TestParamInfo<Sequence> &info) {
                           return info.param.name;
                         });

} // namespace
} // namespace faults

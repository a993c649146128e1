/*
 * fault_harness.cpp - the whole capture of a fault row and its checks
 * (fault_harness.h).
 */
#include "faults/fault_harness.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/host_files.h"
#include "control/settings.h"
#include "fakes/fake_calls.h"
#include "fakes/fake_card.h"
#include "faults/seams.h"
#include "platform/posix/posix_diag.h"
#include "platform/posix/wavein/wavein_diag.h"
#include "state/capture_state.h"
#include "support/fault_injector.h"

namespace faults {
namespace {

// Compared after the fact with the slowest call at the end of Run, so a slow call fails the test
// but lets it finish. The watchdog's limit is far longer because reaching it ends the whole
// process.
constexpr double kCallBoundMs = 6000; // no host call may take longer
constexpr int kWatchdogSeconds = 30;  // a call that has not returned: a hang
constexpr int kProgressWaitMs = 4000; // real time for the capture to bring frames
constexpr int kNoDataWaitMs = 150;    // real time a capture without data runs

// Read from the steady clock, so a change of the wall time cannot stretch or shorten a deadline or
// a measured call.
double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

/* Ends the process if the guarded call does not return in time. */
class Watchdog {
public:
  explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      // Setting the flag under the lock keeps the wake-up from falling between Watch's test of
      // done_ and its sleep, which would leave join waiting out the full limit.
      std::lock_guard<std::mutex> g(lock_);
      done_ = true;
    }
    wake_.notify_all();
    // The thread uses the members of this object, so it has to end before they are destroyed.
    thread_.join();
  }

private:
  void Watch() {
    std::unique_lock<std::mutex> g(lock_);
    // The predicate is tested before sleeping and after every wake-up, so a call that returned
    // before this thread got here ends the wait at once and a spurious wake-up does not. False
    // means the time ran out with done_ still unset.
    if (!wake_.wait_for(g, std::chrono::seconds(kWatchdogSeconds), [this] { return done_; })) {
      std::fprintf(stderr, "HANG: %s did not return within %d s\n", what_.c_str(),
                   kWatchdogSeconds);
      std::abort();
    }
  }
  std::string what_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  // Declared last because members are initialised in this order: the thread starts in the
  // constructor and must find the name, lock, condition variable and flag already built.
  std::thread thread_;
};

/* The fake driver completes the first N buffers it accepts at once (it
 * signals their events), then runs dry. */
std::atomic<int> gDriverCompletions{0};

void CompleteAtOnce(DriverOverlapped *overlapped) {
  // fetch_sub gives the value before the subtraction. With a count of 2, the calls see 2, 1 and 0,
  // so the first two signal and the third does not. Later calls push the counter below zero, which
  // stays dry until Run stores a new count.
  if (gDriverCompletions.fetch_sub(1) > 0)
    PlatSetEvent(overlapped->hEvent);
}

bool WaitEvent(PlatHandle event, uint32_t ms) {
  return PlatWaitForSingleObject(event, ms) == PLAT_WAIT_OBJECT_0;
}

// Returns -1 when the file cannot be examined, which keeps a missing file apart from an empty one;
// logExists relies on this.
long FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void RemoveTree(const std::string &dir) {
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..")
        std::remove((dir + "/" + name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

} // namespace

int OpenFds() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    // Skips "." and "..". With descriptors 0, 1 and 2 open, the listing also shows its own, so n
    // reaches 4 and the result is 3.
    while (dirent *e = readdir(d))
      n += e->d_name[0] != '.';
    closedir(d);
  }
  return n - 1; // the descriptor of the listing itself
}

std::string Dword(const char *name, uint32_t value) {
  char line[128];
  // The value is written as eight hexadecimal digits: 20 becomes dword:00000014.
  std::snprintf(line, sizeof line, "\"%s\"=dword:%08x", name, value);
  return line;
}

std::vector<std::string> SettingsFor(const Scenario &s) {
  std::vector<std::string> v = {
      Dword("FromSoundCard", s.source == Source::SoundCard ? 1 : 0),
      Dword("PlayPCM", s.monitor ? 1 : 0),
      Dword("DumpAudioData", s.log ? 1 : 0),
      Dword("AudioBufferCount", 20),
      Dword("AudioBufferSize", 9216),
  };
  v.insert(v.end(), s.extraSettings.begin(), s.extraSettings.end());
  return v;
}

void FaultTest::SetUp() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Names of parameterised tests contain slashes, which would turn the single directory made below
  // into a nested path.
  for (char &c : name)
    if (c == '/')
      c = '_';
  dir_ = ::testing::TempDir() + "quindel_faults_" + name + "_" + std::to_string(getpid());
  mkdir(dir_.c_str(), 0755);
  // The silent frame's content is not examined: 418 bytes for 128 kbit/s.
  std::ofstream(dir_ + "/mute128.mp2", std::ios::binary) << std::string(418, '\x55');
  dump_ = dir_ + "/" + seams::kDumpMark + ".mp2";
  registry_ = dir_ + "/settings.reg";
  seams::SetHostDirectory(dir_);
  setenv("QUINDEL_REGISTRY", registry_.c_str(), 1);
  setenv("QUINDEL_WAVEIN", "tone:440", 1);
  fakes::Reset();
  FaultReset();
  gSettings = AudioSettings{};
  // Taken last, so descriptors opened by the set-up itself belong to the baseline and Leaks does
  // not report them.
  baselineFds_ = OpenFds();
}

void FaultTest::TearDown() {
  // Faults are disarmed first so that none strikes the closing calls, and the directory goes last,
  // once the log and dump are closed.
  FaultReset();
  QUINDEL_Close();
  LogClose();
  DumpClose();
  seams::SetHostDirectory("");
  RemoveTree(dir_);
}

void FaultTest::WriteSettings(const std::vector<std::string> &values) {
  std::ofstream out(registry_, std::ios::trunc | std::ios::binary);
  out << "Windows Registry Editor Version 5.00\r\n\r\n"
      << "[HKEY_LOCAL_MACHINE\\" QUINDEL_DEFAULT_SETTINGS_KEY "]\r\n";
  for (const std::string &v : values)
    out << v << "\r\n";
}

Outcome FaultTest::Run(const Scenario &s, const std::function<void()> &arm, bool keepSettings) {
  if (!keepSettings)
    WriteSettings(SettingsFor(s));
  // A second run in the same test uses the same directory, and files left by the first would be
  // taken for its own results.
  std::remove(dump_.c_str());
  std::remove((dir_ + "/AudioErr.txt").c_str());
  fakes::SetDefault("QBT_Bytes", 9216);
  fakes::SetDefault("QBT_LostData", 77);
  gDriverCompletions.store(s.driverBuffers);
  fakes::SetCardAddHook(CompleteAtOnce);

  PlatHandle hostEvent = PlatCreateEvent();
  if (arm)
    arm();

  Outcome o;
  // The watchdog lives for one call only. The time is taken before its destructor joins the
  // thread, so that cost is not counted. The call must return a value, since r holds it.
  auto timed = [&o](const char *what, auto call) {
    Watchdog dog(what);
    const double t0 = NowMs();
    auto r = call();
    const double ms = NowMs() - t0;
    if (ms > o.slowestCallMs) {
      o.slowestCallMs = ms;
      o.slowestCall = what;
    }
    return r;
  };

  int32_t status = -1;
  uint32_t threadId = 0, channel = 5;
  OpenParams open{};
  open.hDevice = reinterpret_cast<QuindelHandle>(0x5150);
  open.pStatus = &status;
  open.pThreadId = &threadId;
  open.pChannel = &channel;
  open.byMuxStream = 3;
  o.open = timed("QUINDEL_Open", [&] { return QUINDEL_Open(&open); });
  // Even a failed Open is followed by Close. The remaining fields of the outcome keep their
  // defaults, so start stays -1.
  if (o.open != ERR_NONE) {
    timed("QUINDEL_Close", [] { return QUINDEL_Close(); });
    PlatCloseHandle(hostEvent);
    o.status = status;
    return o;
  }
  // The mode the settings gave (a failed query may have changed it).
  const bool soundCard = gSettings.FromSoundCard != 0;

  StartParams start{};
  start.bRecord = 1;
  start.iBitRate = 128;
  start.dwEncoderParam = 7;
  start.iStartDelay = s.startDelayMs;
  start.bMuxEnable = 1;
  start.pszDumpFile = s.dump ? dump_.c_str() : nullptr;
  o.start = timed("QUINDEL_StartCapture", [&] { return QUINDEL_StartCapture(&start); });
  if (o.start == ERR_NONE) {
    if (s.lostTime)
      seams::JumpClock(1000);
    if (!soundCard)
      o.addBuffers = timed("QUINDEL_AddBuffers", [] { return QUINDEL_AddBuffers(); });
    timed("QUINDEL_StartWaitEvent", [&] { return QUINDEL_StartWaitEvent(hostEvent); });

    const double until = NowMs() + (s.expectData ? kProgressWaitMs : kNoDataWaitMs);
    // A zero timeout only polls the event, so a capture that ends by itself leaves the loop early.
    // Otherwise it runs until enough frames are encoded or the deadline passes; without expected
    // data only the event or the 150 ms end it.
    while (NowMs() < until && !WaitEvent(hostEvent, 0)) {
      if (s.expectData && fakes::CountOf("ENCODER_EncodeFrame") >= static_cast<size_t>(s.frames))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!soundCard)
      timed("QUINDEL_AudioLostData", [&] { return QUINDEL_AudioLostData(&o.lostData); });
    if (s.errorStop)
      timed("QUINDEL_ErrorStopWaitEvent", [] { return QUINDEL_ErrorStopWaitEvent(); });
    else
      timed("QUINDEL_UserStopWaitEvent", [] { return QUINDEL_UserStopWaitEvent(); });
    // This wait may last 8000 ms, beyond the 6000 ms bound, so an event that arrives after 7000 ms
    // is still recorded as set but fails the time check below.
    o.hostEventSet = timed("the host's event", [&] { return WaitEvent(hostEvent, 8000); });
  }
  // The library was given the address of this local variable and may write it from another thread,
  // hence the atomic read. Close follows before Run returns and the variable goes away.
  o.status = std::atomic_ref<int32_t>(status).load();
  timed("QUINDEL_Close", [] { return QUINDEL_Close(); });
  PlatCloseHandle(hostEvent);

  o.encoded = fakes::CountOf("ENCODER_EncodeFrame");
  for (const fakes::Call &c : fakes::CallsOf("MxAddBuffer"))
    o.muxBytes.push_back(c.args[2]);
  o.muxCalls = o.muxBytes.size();
  o.dumpBytes = FileSize(dump_);
  o.logExists = FileSize(dir_ + "/AudioErr.txt") >= 0;
  // A non-fatal check, because the fatal ASSERT forms cannot be used in a function that returns a
  // value.
  EXPECT_LT(o.slowestCallMs, kCallBoundMs) << o.slowestCall;
  return o;
}

// Takes a fresh count every 5 ms and returns as soon as one pass finds nothing, or the last report
// once 3000 ms are over.
std::string FaultTest::Leaks() {
  const double until = NowMs() + 3000;
  std::string report;
  for (;;) {
    report.clear();
    auto add = [&report](const char *what, long n) {
      // Negative differences are reported too: one encoder open and two closes give -1. The casts
      // to long matter here, as unsigned subtraction would wrap.
      if (n != 0)
        report += std::string(what) + " " + std::to_string(n) + "; ";
    };
    add("events", PlatDiagLiveEvents());
    add("threads", PlatDiagLiveThreads());
    add("global blocks", PlatDiagLiveGlobalBlocks());
    add("registry keys", PlatDiagLiveRegistryKeys());
    add("wave-input devices", PlatDiagOpenWaveInDevices());
    add("file descriptors beyond the test's", OpenFds() - baselineFds_);
    add("open files", PlatDiagOpenFiles());
    add("encoder opens without a close", static_cast<long>(fakes::CountOf("ENCODER_Open")) -
                                             static_cast<long>(fakes::CountOf("ENCODER_Close")));
    add("playback inits without a close", static_cast<long>(fakes::CountOf("PLAYPCM_Init")) -
                                              static_cast<long>(fakes::CountOf("PLAYPCM_Close")));
    if (report.empty() || NowMs() > until)
      return report;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Call it after examining the faulted run, since it resets the fakes and the settings before
// capturing again in the same directory.
void FaultTest::ExpectUsableAgain(Source source) {
  FaultReset();
  fakes::Reset();
  gSettings = AudioSettings{};
  Scenario s;
  s.source = source;
  const Outcome o = Run(s);
  EXPECT_EQ(o.open, ERR_NONE) << "opened again";
  EXPECT_EQ(o.start, ERR_NONE) << "started again";
  EXPECT_TRUE(o.hostEventSet) << "the clean capture ended";
  EXPECT_EQ(o.status, ERR_NONE);
  EXPECT_GE(o.encoded, 1u) << "the clean capture encoded audio";
  EXPECT_EQ(Leaks(), "") << "after the clean capture";
}

} // namespace faults

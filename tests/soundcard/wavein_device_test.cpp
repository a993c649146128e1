/*
 * wavein_device_test.cpp - the POSIX wave input with its real sources (the
 * tone, WAV files, ALSA's null device): the Windows semantics that the
 * sound-card source relies on, and its error codes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/wavein/wavein_device.h"
#include "support/fault_injector.h"

namespace {

// Exercises the wave input through its own calls and checks return codes, headers and callbacks.
// Record appends each callback to one log shared by the whole process and signals it; tests block
// in WaitForData and then read a copy from DataEvents. The source is chosen by an environment
// variable, which has to be set before the open. A usual run opens, prepares and adds headers,
// starts, waits, then resets before it unprepares and closes, because a queued header makes the
// last two calls fail. The sample clock and the WAV parser are tested directly, without a device.
constexpr PlatWaveFormat kStereo44100{PLAT_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

/* What the callback saw, one entry per call. */
struct Event {
  uint32_t message;
  // Compared by address to tell which queued header completed.
  PlatWaveHdr *header;
  std::thread::id thread;
  // Flags and byte count are copied during the callback, so an entry keeps what the header held at
  // that moment, whatever later calls do to it.
  uint32_t flags;
  uint32_t bytes;
};

struct Events {
  // Guards the log, which the test's thread and the device's thread both touch.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Event> all;
};

// Built on first use and kept for the life of the process, so entries carry over from test to test
// unless SetUp clears them.
Events &E() {
  static Events e;
  return e;
}

/* The kernel's id of the thread that made the last callback. */
std::atomic<pid_t> callbackTid{0};

// Runs on the caller's thread for open and close and on the device's thread for data. It takes the
// log's lock, which is not recursive, so a test must not hold that lock while it opens or closes a
// device. A null header is logged with zero flags and bytes.
void PLAT_CALLBACK Record(PlatHandle, uint32_t message, uintptr_t, uintptr_t param1, uintptr_t) {
  auto *h = reinterpret_cast<PlatWaveHdr *>(param1);
  // Stored before the entry is logged, so a test that WaitForData has released reads the id of a
  // thread that has really called back.
  callbackTid.store(gettid());
  std::lock_guard<std::mutex> g(E().lock);
  E().all.push_back(
      {message, h, std::this_thread::get_id(), h ? h->dwFlags : 0, h ? h->dwBytesRecorded : 0});
  E().changed.notify_all();
}

// Returns a copy in order of arrival without the open and close messages, so callers can examine
// it without holding the lock.
std::vector<Event> DataEvents() {
  std::lock_guard<std::mutex> g(E().lock);
  std::vector<Event> out;
  for (const Event &e : E().all)
    if (e.message == PLAT_WIM_DATA)
      out.push_back(e);
  return out;
}

// Counts the data entries since the log was last cleared, not since this call: after
// WaitForData(1), WaitForData(5) waits for four more. It returns at once if they are already
// there, and false when the limit runs out.
bool WaitForData(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::unique_lock<std::mutex> g(E().lock);
  return E().changed.wait_for(g, limit, [count] {
    size_t n = 0;
    for (const Event &e : E().all)
      n += e.message == PLAT_WIM_DATA;
    return n >= count;
  });
}

/* Headers with buffers of their own. */
struct Buffers {
  // Each header points into the matching inner vector and is itself identified by address, so
  // neither vector may be resized, nor the struct copied, once headers are queued. The object must
  // also outlive their time in the queue.
  explicit Buffers(int count, uint32_t bytes) : data(count, std::vector<char>(bytes)), hdr(count) {
    for (int i = 0; i < count; ++i) {
      hdr[i] = PlatWaveHdr{};
      hdr[i].lpData = data[i].data();
      hdr[i].dwBufferLength = bytes;
    }
  }
  std::vector<std::vector<char>> data;
  std::vector<PlatWaveHdr> hdr;
};

class WaveInDevice : public ::testing::Test {
protected:
  void SetUp() override {
    FaultReset();
    // The default source; a test that needs another overwrites the variable before it opens the
    // device.
    setenv("QUINDEL_WAVEIN", "tone", 1);
    std::lock_guard<std::mutex> g(E().lock);
    E().all.clear();
  }
  void TearDown() override { unsetenv("QUINDEL_WAVEIN"); }

  // Failing cases pass the code they expect and ignore the handle. The check is not fatal, so
  // after an unexpected failure the test carries on with whatever handle the open left, null at
  // first.
  PlatHandle Open(uint32_t expect = PLAT_MMSYSERR_NOERROR) {
    PlatHandle device = nullptr;
    EXPECT_EQ(
        PlatWaveInOpen(&device, PLAT_WAVE_MAPPER, &kStereo44100, Record, 7, PLAT_CALLBACK_FUNCTION),
        expect);
    return device;
  }

  // Adds the headers in index order, which is the order in which tests expect them back. A failed
  // ASSERT here leaves only this helper, not the calling test.
  void Queue(PlatHandle device, Buffers &b) {
    for (PlatWaveHdr &h : b.hdr) {
      ASSERT_EQ(PlatWaveInPrepareHeader(device, &h, PLAT_WAVEHDR_SIZE), 0u);
      ASSERT_EQ(PlatWaveInAddBuffer(device, &h, PLAT_WAVEHDR_SIZE), 0u);
    }
  }

  // The reset comes first because it takes back headers still in the queue; until then unprepare
  // and close answer STILLPLAYING. It may follow an earlier reset in the same test.
  void Close(PlatHandle device, Buffers &b) {
    EXPECT_EQ(PlatWaveInReset(device), 0u);
    for (PlatWaveHdr &h : b.hdr)
      EXPECT_EQ(PlatWaveInUnprepareHeader(device, &h, PLAT_WAVEHDR_SIZE), 0u);
    EXPECT_EQ(PlatWaveInClose(device), 0u);
  }
};

TEST_F(WaveInDevice, OpenAndCloseCallBackInsideTheCalls) {
  PlatHandle device = Open();
  ASSERT_NE(device, nullptr);
  {
    // The lock is held in a scope of its own: the close below calls Record on this same thread,
    // which would deadlock on a lock still held.
    std::lock_guard<std::mutex> g(E().lock);
    ASSERT_EQ(E().all.size(), 1u);
    EXPECT_EQ(E().all[0].message, static_cast<uint32_t>(PLAT_WIM_OPEN));
    EXPECT_EQ(E().all[0].thread, std::this_thread::get_id());
  }
  EXPECT_EQ(PlatWaveInClose(device), 0u);
  std::lock_guard<std::mutex> g(E().lock);
  ASSERT_EQ(E().all.size(), 2u);
  EXPECT_EQ(E().all[1].message, static_cast<uint32_t>(PLAT_WIM_CLOSE));
  EXPECT_EQ(E().all[1].thread, std::this_thread::get_id());
}

TEST_F(WaveInDevice, CompletionsComeInQueueOrderOnOneThreadMarkedDone) {
  PlatHandle device = Open();
  Buffers b(4, 1764); // 10 ms each
  Queue(device, b);
  ASSERT_EQ(PlatWaveInStart(device), 0u);
  ASSERT_TRUE(WaitForData(4));
  std::vector<Event> data = DataEvents();
  ASSERT_EQ(data.size(), 4u);
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(data[i].header, &b.hdr[i]);
    EXPECT_EQ(data[i].thread, data[0].thread);
    EXPECT_EQ(data[i].bytes, 1764u);
    // An exact match, so INQUEUE must already be cleared when the callback runs.
    EXPECT_EQ(data[i].flags, static_cast<uint32_t>(PLAT_WHDR_DONE | PLAT_WHDR_PREPARED));
  }
  EXPECT_NE(data[0].thread, std::this_thread::get_id());
  // A sine, the same in both channels.
  const auto *s = reinterpret_cast<const int16_t *>(b.hdr[1].lpData);
  // 440 Hz has a period of about 100 sample frames, so 441 of them hold more than four crests of
  // height 16384, well over the threshold of 10000.
  bool loud = false;
  for (int i = 0; i < 441; ++i) {
    EXPECT_EQ(s[2 * i], s[2 * i + 1]);
    loud = loud || s[2 * i] > 10000;
  }
  EXPECT_TRUE(loud);
  // The tone, 440 Hz at 16384 from the first sample frame on, as a sine
  // computed anew would have it.
  for (int buffer = 0; buffer < 4; ++buffer) {
    const auto *t = reinterpret_cast<const int16_t *>(b.hdr[buffer].lpData);
    for (int i = 0; i < 441; ++i) {
      // The phase runs on across headers: the start of buffer 2 is sample frame 882, which is 20
      // ms or 8.8 cycles into the tone. A source that restarted its sine for each header would
      // fail here. The tolerance of 1 leaves room for rounding.
      const double exact = 16384 * std::sin(2 * M_PI * 440 * (buffer * 441 + i) / 44100.0);
      ASSERT_NEAR(t[2 * i], exact, 1.0) << "buffer " << buffer << ", sample frame " << i;
    }
  }
  Close(device, b);
}

TEST_F(WaveInDevice, StopHandsBackThePartlyFilledHeaderAndKeepsTheRest) {
  PlatHandle device = Open();
  Buffers b(2, 176400); // a second each
  Queue(device, b);
  ASSERT_EQ(PlatWaveInStart(device), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(PlatWaveInStop(device), 0u);
  std::vector<Event> data = DataEvents();
  ASSERT_EQ(data.size(), 1u) << "the stop returns once the partial header is back";
  EXPECT_EQ(data[0].header, &b.hdr[0]);
  // About 100 ms of a one-second header has been recorded, roughly 17640 of 176400 bytes, and the
  // count must end on a whole 4-byte sample frame.
  EXPECT_GT(data[0].bytes, 0u);
  EXPECT_LT(data[0].bytes, 176400u);
  EXPECT_EQ(data[0].bytes % 4, 0u);
  EXPECT_EQ(b.hdr[1].dwFlags & PLAT_WHDR_INQUEUE, static_cast<uint32_t>(PLAT_WHDR_INQUEUE));
  // The second header is still queued after the stop, so the device refuses to close until the
  // reset below returns it.
  EXPECT_EQ(PlatWaveInClose(device), static_cast<uint32_t>(PLAT_WAVERR_STILLPLAYING));

  ASSERT_EQ(PlatWaveInReset(device), 0u);
  data = DataEvents();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[1].header, &b.hdr[1]);
  // Nothing was recorded after the stop, so this header comes back empty.
  EXPECT_EQ(data[1].bytes, 0u);
  Close(device, b);
}

/* The times a thread of this process has waited (blocked or slept). */
long VoluntarySwitches(pid_t tid) {
  // Linux keeps a status file for each thread. The result is -1 if it cannot be opened or has no
  // such line.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/status", static_cast<int>(tid));
  FILE *f = std::fopen(path, "r");
  if (!f)
    return -1;
  char line[256];
  long count = -1;
  // The pattern has to match from the start of the line, so the similar nonvoluntary_ctxt_switches
  // line is not taken by mistake.
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1)
      break;
  std::fclose(f);
  return count;
}

/* A paced source wakes the device's thread once per header, as a sound
 * card completes one buffer at a time, not every few milliseconds. */
TEST_F(WaveInDevice, APacedSourceWakesItsThreadOncePerHeader) {
  for (const char *source : {"tone", "clap:every=1", "tone:1000,ppm=50000"}) {
    SCOPED_TRACE(source);
    setenv("QUINDEL_WAVEIN", source, 1);
    {
      std::lock_guard<std::mutex> g(E().lock);
      // SetUp clears the log only once per test. Without this, the second source's first wait
      // would be met by the five headers of the source before it.
      E().all.clear();
    }
    PlatHandle device = Open();
    Buffers b(5, 35280); // 200 ms each
    Queue(device, b);
    ASSERT_EQ(PlatWaveInStart(device), 0u);
    ASSERT_TRUE(WaitForData(1));
    const pid_t tid = callbackTid.load();
    // The baseline is read after the first header, which leaves the waits of starting up out of
    // the difference. The second reading is made before Close, while the device is still open.
    const long before = VoluntarySwitches(tid);
    ASSERT_TRUE(WaitForData(5));
    const long after = VoluntarySwitches(tid);
    ASSERT_GE(before, 0);
    // Four more headers, 800 ms: a thread polling every 5 ms waits 160
    // times; one that waits for each header, about 4 (and a few for the
    // callback's lock).
    EXPECT_LE(after - before, 16) << "waits of the device's thread";
    for (const Event &e : DataEvents())
      EXPECT_EQ(e.bytes, 35280u);
    Close(device, b);
  }
}

/* The wait for a stop, reset or close ends at once, not at the header's
 * due time. */
TEST_F(WaveInDevice, RequestsEndTheWaitForALongHeader) {
  PlatHandle device = Open();
  Buffers b(1, 176400 * 30); // thirty seconds
  Queue(device, b);
  ASSERT_EQ(PlatWaveInStart(device), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(PlatWaveInReset(device), 0u);
  // The bound is loose for slow machines yet far below the thirty seconds that a wait for the full
  // header would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::vector<Event> data = DataEvents();
  ASSERT_EQ(data.size(), 1u);
  EXPECT_GT(data[0].bytes, 0u) << "the reset hands back what was recorded until then";
  EXPECT_LT(data[0].bytes, 176400u * 5);
  for (PlatWaveHdr &h : b.hdr)
    EXPECT_EQ(PlatWaveInUnprepareHeader(device, &h, PLAT_WAVEHDR_SIZE), 0u);
  EXPECT_EQ(PlatWaveInClose(device), 0u);
}

TEST_F(WaveInDevice, ResetHandsBackEveryQueuedHeaderInOrder) {
  PlatHandle device = Open();
  // One second each, so after 50 ms just the first is partly filled and the other four must come
  // back with zero bytes.
  Buffers b(5, 176400);
  Queue(device, b);
  ASSERT_EQ(PlatWaveInStart(device), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(PlatWaveInReset(device), 0u);
  std::vector<Event> data = DataEvents();
  ASSERT_EQ(data.size(), 5u);
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(data[i].header, &b.hdr[i]);
    EXPECT_EQ(data[i].flags & (PLAT_WHDR_DONE | PLAT_WHDR_INQUEUE),
              static_cast<uint32_t>(PLAT_WHDR_DONE));
    if (i > 0) {
      EXPECT_EQ(data[i].bytes, 0u);
    }
  }
  // The headers are still prepared but no longer queued, and that does not hold up a close.
  EXPECT_EQ(PlatWaveInClose(device), 0u);
}

// Takes one header through its states: unprepared, prepared, queued. The device is never started,
// so the header stays queued until Close resets it, and each STILLPLAYING answer below depends on
// that.
TEST_F(WaveInDevice, HeaderCallsAnswerAsWindowsDoes) {
  PlatHandle device = Open();
  Buffers b(1, 4096);
  PlatWaveHdr *h = &b.hdr[0];
  EXPECT_EQ(PlatWaveInUnprepareHeader(device, h, PLAT_WAVEHDR_SIZE), 0u); // not prepared: nothing
  EXPECT_EQ(PlatWaveInAddBuffer(device, h, PLAT_WAVEHDR_SIZE),
            static_cast<uint32_t>(PLAT_WAVERR_UNPREPARED));
  EXPECT_EQ(PlatWaveInPrepareHeader(device, h, PLAT_WAVEHDR_SIZE - 1),
            static_cast<uint32_t>(PLAT_MMSYSERR_INVALPARAM));
  EXPECT_EQ(PlatWaveInPrepareHeader(device, h, PLAT_WAVEHDR_SIZE), 0u);
  EXPECT_EQ(PlatWaveInPrepareHeader(device, h, PLAT_WAVEHDR_SIZE), 0u); // again: nothing
  EXPECT_EQ(PlatWaveInAddBuffer(device, h, PLAT_WAVEHDR_SIZE), 0u);
  EXPECT_EQ(PlatWaveInAddBuffer(device, h, PLAT_WAVEHDR_SIZE),
            static_cast<uint32_t>(PLAT_WAVERR_STILLPLAYING));
  EXPECT_EQ(PlatWaveInUnprepareHeader(device, h, PLAT_WAVEHDR_SIZE),
            static_cast<uint32_t>(PLAT_WAVERR_STILLPLAYING));
  EXPECT_EQ(PlatWaveInClose(device), static_cast<uint32_t>(PLAT_WAVERR_STILLPLAYING));
  Close(device, b);
  // The address of an ordinary variable stands for a handle that was never opened. The closed
  // handle further down must get the same answer.
  int unknown = 0;
  EXPECT_EQ(PlatWaveInStart(&unknown), static_cast<uint32_t>(PLAT_MMSYSERR_INVALHANDLE));
  EXPECT_EQ(PlatWaveInClose(device), static_cast<uint32_t>(PLAT_MMSYSERR_INVALHANDLE));
}

TEST_F(WaveInDevice, DeviceCallsFromTheCallbackFailInsteadOfHanging) {
  // Static because the lambda has to convert to a plain function pointer and so cannot capture
  // locals. The result is set to zero again below, since a static keeps its value if the test is
  // repeated in one process.
  static PlatHandle device;
  static std::atomic<uint32_t> fromCallback;
  fromCallback = 0;
  auto resetFromCallback = [](PlatHandle d, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
    if (message == PLAT_WIM_DATA && fromCallback == 0)
      fromCallback = PlatWaveInReset(d) + 1000 * PlatWaveInClose(d);
  };
  ASSERT_EQ(PlatWaveInOpen(&device, 0, &kStereo44100, resetFromCallback, 0, PLAT_CALLBACK_FUNCTION),
            0u);
  Buffers b(1, 441 * 4);
  Queue(device, b);
  ASSERT_EQ(PlatWaveInStart(device), 0u);
  // Polls for up to 5 s (1000 times 5 ms), since this callback does not write to the log that
  // WaitForData watches.
  for (int i = 0; i < 1000 && fromCallback == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The callback packs both results into one number, reset plus 1000 times close, so this value
  // means that each of them answered ERROR.
  EXPECT_EQ(fromCallback, PLAT_MMSYSERR_ERROR * 1001u);
  EXPECT_EQ(PlatWaveInClose(device), 0u);
}

struct OpenCase {
  // Also used as the test's name, so it must be unique and made of letters, digits or underscores.
  const char *name;
  const char *env;
  PlatWaveFormat format;
  uint32_t deviceId;
  uint32_t flags;
  uint32_t error;
};

// GoogleTest finds this by argument type and prints the name in its messages instead of the
// struct's raw bytes.
void PrintTo(const OpenCase &c, std::ostream *os) {
  *os << c.name;
}

class OpenError : public WaveInDevice, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenError, IsTheWindowsCode) {
  const OpenCase c = GetParam();
  setenv("QUINDEL_WAVEIN", c.env, 1);
  PlatHandle device = nullptr;
  EXPECT_EQ(PlatWaveInOpen(&device, c.deviceId, &c.format, Record, 0, c.flags), c.error);
  std::lock_guard<std::mutex> g(E().lock);
  EXPECT_TRUE(E().all.empty()) << "no WIM_OPEN for a failed open";
}

// Consistent in itself (2 channels of 1 byte make 2 per frame, 88200 per second), so the sample
// size is what gets it refused. The next format has 16-bit samples but claims 2 bytes per frame
// where 4 are needed.
constexpr PlatWaveFormat k8Bit{PLAT_WAVE_FORMAT_PCM, 2, 44100, 88200, 2, 8, 0};
constexpr PlatWaveFormat kBadBlock{PLAT_WAVE_FORMAT_PCM, 2, 44100, 176400, 2, 16, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenError,
    ::testing::Values(OpenCase{"EightBit", "tone", k8Bit, PLAT_WAVE_MAPPER, PLAT_CALLBACK_FUNCTION,
                               PLAT_WAVERR_BADFORMAT},
                      OpenCase{"BadBlockAlign", "tone", kBadBlock, PLAT_WAVE_MAPPER,
                               PLAT_CALLBACK_FUNCTION, PLAT_WAVERR_BADFORMAT},
                      OpenCase{"SecondDevice", "tone", kStereo44100, 1, PLAT_CALLBACK_FUNCTION,
                               PLAT_MMSYSERR_BADDEVICEID},
                      OpenCase{"WindowCallback", "tone", kStereo44100, PLAT_WAVE_MAPPER,
                               0x00010000u, PLAT_MMSYSERR_INVALFLAG},
                      OpenCase{"UnknownSource", "speaker", kStereo44100, PLAT_WAVE_MAPPER,
                               PLAT_CALLBACK_FUNCTION, PLAT_MMSYSERR_BADDEVICEID},
                      OpenCase{"BadToneNumber", "tone:abc", kStereo44100, PLAT_WAVE_MAPPER,
                               PLAT_CALLBACK_FUNCTION, PLAT_MMSYSERR_BADDEVICEID},
                      OpenCase{"PpmOutOfRange", "tone:440,ppm=200000", kStereo44100,
                               PLAT_WAVE_MAPPER, PLAT_CALLBACK_FUNCTION, PLAT_MMSYSERR_BADDEVICEID},
                      OpenCase{"ClapPeriodOutOfRange", "clap:every=0", kStereo44100,
                               PLAT_WAVE_MAPPER, PLAT_CALLBACK_FUNCTION, PLAT_MMSYSERR_BADDEVICEID},
                      OpenCase{"UnknownClapItem", "clap,volume=3", kStereo44100, PLAT_WAVE_MAPPER,
                               PLAT_CALLBACK_FUNCTION, PLAT_MMSYSERR_BADDEVICEID},
                      OpenCase{"NoSuchAlsaDevice", "alsa:quindel_no_such_device", kStereo44100,
                               PLAT_WAVE_MAPPER, PLAT_CALLBACK_FUNCTION, PLAT_MMSYSERR_BADDEVICEID},
                      OpenCase{"NoSuchWavFile", "wav:/nonexistent/quindel.wav", kStereo44100,
                               PLAT_WAVE_MAPPER, PLAT_CALLBACK_FUNCTION,
                               PLAT_MMSYSERR_BADDEVICEID}),
    [](const ::testing::TestParamInfo<OpenCase> &info) { return info.param.name; });

// Each fault is armed just before the call it should fail. Where the same call is then repeated it
// must succeed, which shows that the failure left the device and header usable.
TEST_F(WaveInDevice, EveryFailurePointFailsItsCallWithNoEffect) {
  Buffers b(1, 1764);
  FaultFailNth(PLAT_FAULT_WAVEIN_OPEN, 1);
  Open(PLAT_MMSYSERR_NOMEM);
  PlatHandle device = Open();
  FaultFailNth(PLAT_FAULT_WAVEIN_PREPARE, 1);
  EXPECT_EQ(PlatWaveInPrepareHeader(device, &b.hdr[0], PLAT_WAVEHDR_SIZE),
            static_cast<uint32_t>(PLAT_MMSYSERR_NOMEM));
  EXPECT_EQ(b.hdr[0].dwFlags, 0u);
  ASSERT_EQ(PlatWaveInPrepareHeader(device, &b.hdr[0], PLAT_WAVEHDR_SIZE), 0u);
  FaultFailNth(PLAT_FAULT_WAVEIN_ADD, 1);
  EXPECT_EQ(PlatWaveInAddBuffer(device, &b.hdr[0], PLAT_WAVEHDR_SIZE),
            static_cast<uint32_t>(PLAT_MMSYSERR_NOMEM));
  EXPECT_EQ(b.hdr[0].dwFlags & PLAT_WHDR_INQUEUE, 0u);
  ASSERT_EQ(PlatWaveInAddBuffer(device, &b.hdr[0], PLAT_WAVEHDR_SIZE), 0u);
  FaultFailNth(PLAT_FAULT_WAVEIN_START, 1);
  EXPECT_EQ(PlatWaveInStart(device), static_cast<uint32_t>(PLAT_MMSYSERR_NOMEM));
  // The queued header holds 10 ms, so a device that had started after all would have completed it
  // well within these 100 ms.
  EXPECT_FALSE(WaitForData(1, std::chrono::milliseconds(100))) << "not started";
  FaultFailNth(PLAT_FAULT_WAVEIN_RESET, 1);
  EXPECT_EQ(PlatWaveInReset(device), static_cast<uint32_t>(PLAT_MMSYSERR_NOMEM));
  EXPECT_EQ(b.hdr[0].dwFlags & PLAT_WHDR_INQUEUE, static_cast<uint32_t>(PLAT_WHDR_INQUEUE));
  FaultFailNth(PLAT_FAULT_WAVEIN_STOP, 1);
  EXPECT_EQ(PlatWaveInStop(device), static_cast<uint32_t>(PLAT_MMSYSERR_NOMEM));
  // Empties the queue, so that the failing close below gets its code from the fault and not from a
  // header still queued. The handle survives that failure and the second close succeeds.
  ASSERT_EQ(PlatWaveInReset(device), 0u);
  FaultFailNth(PLAT_FAULT_WAVEIN_CLOSE, 1);
  EXPECT_EQ(PlatWaveInClose(device), static_cast<uint32_t>(PLAT_MMSYSERR_NOMEM));
  EXPECT_EQ(PlatWaveInClose(device), 0u);
}

/* The tone's sample clock, given a long time already run. */
TEST(PacedClock, RunsPartsPerMillionFastOrSlowAgainstTheTicks) {
  for (int32_t ppm : {0, 50000, -50000}) {
    PacedClock clock;
    clock.rate = 44100;
    clock.ppm = ppm;
    PacedClockStart(&clock);
    clock.elapsedMs = 10000; // as if ten seconds of ticks had passed
    const uint32_t frames = PacedClockTake(&clock, 1u << 30);
    // At 50000 ppm this gives 441000 x 1.05 = 463050 sample frames. Real time since the start may
    // add some, hence the one-sided slack of 8820.
    const double expected = 441000.0 * (1.0 + ppm / 1e6);
    EXPECT_GE(frames, expected) << ppm;
    EXPECT_LT(frames, expected + 44.1 * 200) << ppm << " (200 ms of slack)";
  }
  PacedClock month;
  month.rate = 44100;
  month.ppm = 100000;
  PacedClockStart(&month);
  month.elapsedMs = 31ull * 24 * 3600 * 1000;
  // The clock runs at 44100 x 1.1 = 48510 per second, and all but ten of the month's sample frames
  // count as delivered. Milliseconds times rate times (1000000 + ppm) would be about 1.3e20 here,
  // more than 64 bits hold.
  month.delivered = 31ull * 24 * 3600 * 48510 - 10;
  EXPECT_GE(PacedClockTake(&month, 1000), 10u) << "no overflow after a month";
}

/* The wait the device's thread makes: after it, the frames asked for are
 * due; a few milliseconds before it, they are not. */
TEST(PacedClock, WaitsUntilTheFramesAskedForAreDue) {
  struct Case {
    int32_t ppm;
    uint32_t latencyMs;
    uint64_t elapsedMs;
    uint32_t frames;
  };
  // For 23040 sample frames the waits are about 522 ms at the nominal rate, 475 ms on the fast
  // clock and 581 ms on the slow one. The latency case waits about 2010 ms, and the month case
  // about 23 ms.
  for (const Case &c :
       {Case{0, 0, 0, 23040}, Case{100000, 0, 5000, 23040}, Case{-100000, 0, 5000, 23040},
        Case{0, 2000, 0, 441}, Case{0, 0, 31ull * 24 * 3600 * 1000, 1024}}) {
    SCOPED_TRACE(testing::Message() << "ppm " << c.ppm << ", latency " << c.latencyMs);
    PacedClock clock;
    clock.rate = 44100;
    clock.ppm = c.ppm;
    clock.latencyMs = c.latencyMs;
    PacedClockStart(&clock);
    clock.elapsedMs = c.elapsedMs;
    // A full take means that more may be due, so it repeats until one falls short. The month case
    // needs about 110 full takes before its remainder.
    while (PacedClockTake(&clock, 1u << 30) == 1u << 30) {
    } // everything due so far
    const uint64_t at = clock.elapsedMs;
    const uint32_t wait = PacedClockWaitMs(&clock, c.frames);
    // What is left of the latency comes first, then the time the sample frames take at the
    // adjusted rate.
    const double exactMs =
        (c.latencyMs > at ? c.latencyMs - at : 0) + c.frames / (44.1 * (1 + c.ppm / 1e6));
    EXPECT_GE(wait, exactMs - 3);
    EXPECT_LE(wait, exactMs + 3);
    // Moving a copy's elapsed time forward stands in for sleeping, so even the two-second wait
    // costs the test nothing.
    PacedClock later = clock;
    later.elapsedMs = at + wait;
    EXPECT_GE(PacedClockTake(&later, 1u << 30), c.frames);
    EXPECT_EQ(PacedClockWaitMs(&later, 0), 0u);
  }
}

/* ---- WAV files ---- */

std::vector<uint8_t> WavBytes(uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<int16_t> &samples, bool listChunk = true) {
  std::vector<uint8_t> out;
  // WAV numbers are little-endian: the lowest byte goes first.
  auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&out](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  // Writes exactly four bytes, so the three-letter text below brings its terminating zero along as
  // the pad byte.
  auto tag = [&out](const char *t) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(t[i]));
  };
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  tag("RIFF");
  put32(0); // patched below
  tag("WAVE");
  if (listChunk) { // an odd-sized chunk before the format: padded
    tag("LIST");
    put32(3);
    tag("abc"); // three bytes and the pad byte
  }
  tag("fmt ");
  put32(16);
  put16(1);
  put16(channels);
  put32(rate);
  put32(rate * channels * bits / 8);
  put16(static_cast<uint16_t>(channels * bits / 8));
  put16(bits);
  tag("data");
  put32(dataBytes);
  for (int16_t s : samples)
    put16(static_cast<uint16_t>(s));
  // The RIFF size leaves out the tag and the size field themselves: a file of 256 bytes stores
  // 248.
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  std::memcpy(out.data() + 4, &riff, 4);
  return out;
}

// One damaged file. The byte is changed before the cut, and position 0 means no change, so the
// first byte of a file cannot be altered this way.
struct WavCase {
  const char *name;
  size_t cut;    // bytes of the file kept (0: all)
  size_t at;     // byte changed
  uint8_t value; // its new value
  bool parses;
};

void PrintTo(const WavCase &c, std::ostream *os) {
  *os << c.name;
}

class WavHeader : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavHeader, IsReadSafely) {
  const WavCase c = GetParam();
  std::vector<int16_t> samples(100, 5);
  // The changed positions refer to this layout: 19 and 55 are the top bytes of the LIST and data
  // sizes, 28 the low byte of the format chunk's size, and 34 the low byte of the channel count.
  std::vector<uint8_t> bytes = WavBytes(2, 44100, 16, samples);
  if (c.at)
    bytes[c.at] = c.value;
  if (c.cut)
    bytes.resize(c.cut);
  WavInfo info;
  EXPECT_EQ(ParseWavHeader(bytes.data(), bytes.size(), bytes.size(), &info), c.parses);
  if (c.parses) {
    EXPECT_EQ(info.dataOffset, 56u);
    // Bounded by the bytes present and rounded down to whole sample frames: cut at 101 bytes, 45
    // remain after the header and 44 count. An oversized data chunk yields the 200 bytes that
    // exist.
    EXPECT_EQ(info.dataBytes, (std::min<uint64_t>(bytes.size(), 56 + 200) - 56) / 4 * 4);
  }
}

// The file: RIFF(12) LIST(8+3+1) fmt (8+16) data(8) samples(200): the format
// chunk at 24, "data" at 48, the samples from 56.
INSTANTIATE_TEST_SUITE_P(
    Files, WavHeader,
    ::testing::Values(
        WavCase{"Whole", 0, 0, 0, true},
        WavCase{"CutInTheSamples", 101, 0, 0, true}, // whole frames only
        WavCase{"CutInTheHeader", 30, 0, 0, false}, WavCase{"NotRiff", 0, 1, 'X', false},
        WavCase{"HugeListChunk", 0, 19, 0x7F, false}, WavCase{"ShortFormatChunk", 0, 28, 8, false},
        WavCase{"HugeDataChunkIsCut", 0, 55, 0x7F, true}, WavCase{"ZeroChannels", 0, 34, 0, false}),
    [](const ::testing::TestParamInfo<WavCase> &info) { return info.param.name; });

class WavSource : public WaveInDevice {
protected:
  void SetUp() override {
    WaveInDevice::SetUp();
    // The process id and the test's name keep tests that run in parallel out of each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() /
           ("quindel_wav_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    WaveInDevice::TearDown();
  }
  // Every call in a test writes the same path, so a second file replaces the first.
  std::string Write(const std::vector<uint8_t> &bytes) {
    std::string path = (dir_ / "in.wav").string();
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  std::filesystem::path dir_;
};

/* The clapperboard: silence, and a burst at each multiple of the period,
 * taken where a card whose clock runs fast (5 % here, to make it plain)
 * and that starts 100 ms late takes its samples: sample frame n at
 * 0.1 s + n / (44100 x 1.05). */
TEST_F(WaveInDevice, TheClapSourceBurstsAtTheSampleCountOfItsClock) {
  setenv("QUINDEL_WAVEIN", "clap:every=0.2,ppm=50000,latency=100", 1);
  PlatHandle device = Open();
  // 22050 sample frames last about 0.476 s at 46305 per second. With the late start they cover 0.1
  // s to 0.576 s, which takes in the claps at 0.2 s and 0.4 s but not the one at 0.6 s.
  Buffers b(1, 22050 * 4);
  Queue(device, b);
  ASSERT_EQ(PlatWaveInStart(device), 0u);
  ASSERT_TRUE(WaitForData(1));
  const auto *s = reinterpret_cast<const int16_t *>(b.hdr[0].lpData);
  const double rate = 44100 * 1.05;
  // Peak of the left channel from the first index up to, but not including, the second. Widening
  // to int first lets abs handle -32768.
  auto loudest = [&](int from, int to) {
    int peak = 0;
    for (int n = from; n < to; ++n)
      peak = std::max(peak, std::abs(static_cast<int>(s[2 * n])));
    return peak;
  };
  // 0.1 x 46305 is 4630.5, so the first sample frame at or after the clap is 4631; the second clap
  // begins at 13892 in the same way.
  const int first = static_cast<int>(std::ceil(0.1 * rate));  // the clap at 0.2 s
  const int second = static_cast<int>(std::ceil(0.3 * rate)); // the clap at 0.4 s
  const int length = static_cast<int>(0.05 * rate);
  EXPECT_EQ(loudest(0, first), 0);
  EXPECT_GT(loudest(first, first + 12), 16000); // within a quarter of its 1 kHz period
  EXPECT_EQ(loudest(first + length + 1, second), 0);
  EXPECT_GT(loudest(second, second + 12), 16000);
  EXPECT_EQ(s[2 * (first + 7)], s[2 * (first + 7) + 1]) << "both channels alike";
  Close(device, b);
}

TEST_F(WavSource, DeliversTheFileThenSilence) {
  // The ramp runs from 1 to 882 and never touches zero, so the file's samples cannot be confused
  // with the silence after them.
  std::vector<int16_t> samples(2 * 441); // 10 ms of a ramp
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(i + 1);
  // setenv copies the string, so the temporary may go at the end of the statement.
  setenv("QUINDEL_WAVEIN", ("wav:" + Write(WavBytes(2, 44100, 16, samples))).c_str(), 1);
  PlatHandle device = Open();
  Buffers b(2, 441 * 4 * 2); // 20 ms each
  Queue(device, b);
  ASSERT_EQ(PlatWaveInStart(device), 0u);
  // The file fills half of the first header, so the second completes only if the source goes on
  // after the file's end.
  ASSERT_TRUE(WaitForData(2));
  const auto *s = reinterpret_cast<const int16_t *>(b.hdr[0].lpData);
  for (size_t i = 0; i < samples.size(); ++i)
    ASSERT_EQ(s[i], samples[i]) << i;
  for (size_t i = samples.size(); i < 2 * samples.size(); ++i)
    ASSERT_EQ(s[i], 0) << i;
  Close(device, b);
}

TEST_F(WavSource, AFileInAnotherFormatIsRefused) {
  // This file parses but is mono at 22050 Hz, so its format is refused. The six-byte one below is
  // no readable WAV file and counts as a bad device.
  setenv("QUINDEL_WAVEIN", ("wav:" + Write(WavBytes(1, 22050, 16, {1, 2, 3}))).c_str(), 1);
  Open(PLAT_WAVERR_BADFORMAT);
  setenv("QUINDEL_WAVEIN", ("wav:" + Write({'R', 'I', 'F', 'F', 0, 0})).c_str(), 1);
  Open(PLAT_MMSYSERR_BADDEVICEID);
}

/* ALSA's null device: a real ALSA stream on any machine (it is not paced,
 * and captures zeros). */
TEST_F(WaveInDevice, AnAlsaDeviceCapturesIntoTheHeaders) {
  setenv("QUINDEL_WAVEIN", "alsa:null", 1);
  PlatHandle device = Open();
  ASSERT_NE(device, nullptr);
  Buffers b(3, 17640);
  for (auto &d : b.data)
    std::memset(d.data(), 0x55, d.size());
  Queue(device, b);
  ASSERT_EQ(PlatWaveInStart(device), 0u);
  ASSERT_TRUE(WaitForData(3));
  std::vector<Event> data = DataEvents();
  // The headers must come back full and in the order queued, as with the paced sources.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(data[i].header, &b.hdr[i]);
    EXPECT_EQ(data[i].bytes, 17640u);
  }
  Close(device, b);
}

} // namespace

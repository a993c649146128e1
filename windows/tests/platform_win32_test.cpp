// The Win32 platform against the real services (under Wine): events and
// waits, threads with their message queues, ticks and sleeps, movable
// shareable global memory, the module file name, the registry read with a
// read-only key (settings.reg), and the wave input with and without a
// device (WaveInDeviceTest needs the PulseAudio daemon of the tests; the
// other tests run where no daemon can be reached).
#include <windows.h>

#include <mmsystem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Calls the platform wrappers one service at a time and checks their results, in places asking
// Win32 directly about the same object, which works because the wrappers' handles are accepted by
// the system calls. The thread and wave-input tests pass a pointer to a record on their own stack,
// which another thread fills in. That record has to outlive the other side, so the tests wait for
// the thread to end, or close an opened device, before they leave.
constexpr char kTestKey[] = "SOFTWARE\\QuindelTest\\Platform";

// ---- events and waits ----

TEST(EventTest, IsManualResetAndStartsClear) {
  PlatHandle event = PlatCreateEvent();
  ASSERT_NE(event, nullptr);
  // A timeout of 0 only polls, so the state can be checked without delay.
  EXPECT_EQ(PlatWaitForSingleObject(event, 0), PLAT_WAIT_TIMEOUT);
  EXPECT_EQ(PlatSetEvent(event), 1);
  EXPECT_EQ(PlatWaitForSingleObject(event, 0), PLAT_WAIT_OBJECT_0);
  EXPECT_EQ(PlatWaitForSingleObject(event, 0), PLAT_WAIT_OBJECT_0) << "a wait does not reset it";
  EXPECT_EQ(PlatResetEvent(event), 1);
  EXPECT_EQ(PlatWaitForSingleObject(event, 0), PLAT_WAIT_TIMEOUT);
  EXPECT_EQ(PlatCloseHandle(event), 1);
}

TEST(EventTest, WaitForSeveralGivesTheLowestSignalledIndex) {
  PlatHandle events[3] = {PlatCreateEvent(), PlatCreateEvent(), PlatCreateEvent()};
  EXPECT_EQ(PlatWaitForMultipleObjects(3, events, 10), PLAT_WAIT_TIMEOUT);
  PlatSetEvent(events[2]);
  EXPECT_EQ(PlatWaitForMultipleObjects(3, events, 0), PLAT_WAIT_OBJECT_0 + 2);
  // Event 2 is still set here, as the waits do not reset it. With 1 and 2 both signalled the
  // result moves from index 2 to 1, which shows that the lowest index wins and not the event set
  // first.
  PlatSetEvent(events[1]);
  EXPECT_EQ(PlatWaitForMultipleObjects(3, events, 0), PLAT_WAIT_OBJECT_0 + 1);
  for (PlatHandle e : events)
    PlatCloseHandle(e);
}

TEST(EventTest, BadWaitsFail) {
  PlatHandle events[PLAT_MAXIMUM_WAIT_OBJECTS + 1] = {};
  // Every slot gets a real event, so the count alone can be the reason why the waits for 0 and for
  // one more than the maximum fail.
  for (PlatHandle &e : events)
    e = PlatCreateEvent();
  EXPECT_EQ(PlatWaitForMultipleObjects(0, events, 0), PLAT_WAIT_FAILED);
  EXPECT_EQ(PlatWaitForMultipleObjects(PLAT_MAXIMUM_WAIT_OBJECTS + 1, events, 0), PLAT_WAIT_FAILED);
  EXPECT_EQ(PlatWaitForSingleObject(nullptr, 0), PLAT_WAIT_FAILED);
  for (PlatHandle e : events)
    PlatCloseHandle(e);
}

// ---- threads and thread message queues ----

struct Received {
  // Written by the thread without a lock; the test reads it only after its wait for the thread's
  // end has succeeded.
  uint32_t threadId = 0;
  std::vector<PlatMsg> messages;
  // Starts at a value the test does not accept, so the 0 found later must come from the loop's
  // last PlatGetMessage.
  int lastResult = 99;
};

// Records each message before dispatching it. A result of 0 (quit) or below 0 (an error) ends the
// loop, and that message is not recorded, so four posts including the quit leave three entries.
// The return value 7 becomes the thread's exit code, which the test reads back.
uint32_t PLAT_CALLBACK MessageLoop(void *arg) {
  Received *r = static_cast<Received *>(arg);
  r->threadId = PlatGetCurrentThreadId();
  PlatMsg msg;
  while ((r->lastResult = PlatGetMessage(&msg)) > 0) {
    r->messages.push_back(msg);
    PlatTranslateMessage(&msg);
    PlatDispatchMessage(&msg);
  }
  return 7;
}

TEST(ThreadTest, MessagesPostedAtOnceArriveInOrderUntilQuit) {
  Received r;
  uint32_t id = 0;
  PlatHandle thread = PlatCreateThread(MessageLoop, &r, &id);
  ASSERT_NE(thread, nullptr);
  ASSERT_NE(id, 0u);
  // No pause: the queue exists when PlatCreateThread returns.
  EXPECT_EQ(PlatPostThreadMessage(id, PLAT_WM_USER + 2, 11, -1), 1);
  EXPECT_EQ(PlatPostThreadMessage(id, PLAT_WM_USER + 5, 22, 0), 1);
  EXPECT_EQ(PlatPostThreadMessage(id, PLAT_WM_USER + 50, 33, 0), 1); // dispatched, no window
  EXPECT_EQ(PlatPostThreadMessage(id, PLAT_WM_QUIT, 0, 0), 1);
  ASSERT_EQ(PlatWaitForSingleObject(thread, 5000), PLAT_WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(r.threadId, id);
  EXPECT_EQ(r.lastResult, 0);
  ASSERT_EQ(r.messages.size(), 3u);
  EXPECT_EQ(r.messages[0].message, PLAT_WM_USER + 2u);
  EXPECT_EQ(r.messages[0].wParam, 11u);
  // The -1 that was posted has to come back with its sign, not as a large positive number.
  EXPECT_EQ(r.messages[0].lParam, -1);
  EXPECT_EQ(r.messages[1].message, PLAT_WM_USER + 5u);
  EXPECT_EQ(r.messages[2].wParam, 33u);
  EXPECT_EQ(PlatCloseHandle(thread), 1);
  EXPECT_EQ(PlatPostThreadMessage(id, PLAT_WM_USER + 2, 0, 0), 0) << "the thread has ended";
}

// ---- time ----

TEST(ClockTest, SleepAdvancesTheTickCount) {
  EXPECT_EQ(PlatGetTickCount(), GetTickCount()) << "the same counter";
  const uint32_t start = PlatGetTickCount();
  PlatSleep(250);
  // Unsigned subtraction stays right when the counter wraps between the two readings: from
  // 0xFFFFFFF0 to 0x000000F0 gives 0x100, or 256 ms.
  const uint32_t elapsed = PlatGetTickCount() - start;
  // The limit is 25 ms below the 250 asked for, a little more than one step of the counter, since
  // both readings are rounded to a step.
  EXPECT_GE(elapsed, 225u); // the counter's steps (15.6 ms on Windows, about 20 under Wine)
  EXPECT_LT(elapsed, 5000u);
}

// ---- global memory ----

TEST(GlobalMemoryTest, BlocksAreMovableSharedAndLocked) {
  PlatHandle mem = PlatGlobalAlloc(92160);
  ASSERT_NE(mem, nullptr);
  void *data = PlatGlobalLock(mem);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data, mem) << "a movable block's handle is not its address";
  const UINT flags = GlobalFlags(mem);
  // The lock count sits in the low bits of the flags; the single PlatGlobalLock above makes it 1.
  EXPECT_EQ(flags & GMEM_LOCKCOUNT, 1u);
  EXPECT_NE(flags & GMEM_DDESHARE, 0u);
  EXPECT_GE(GlobalSize(mem), 92160u);
  std::memset(data, 0x5A, 92160);
  EXPECT_EQ(static_cast<unsigned char *>(data)[92159], 0x5A);
  // GlobalUnlock gives 0 both when the last lock goes and when it fails, so the next line reads
  // the lock count to tell the two apart.
  EXPECT_EQ(PlatGlobalUnlock(mem), 0) << "no lock left";
  EXPECT_EQ(GlobalFlags(mem) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(PlatGlobalFree(mem), nullptr);
}

TEST(GlobalMemoryTest, AnImpossibleSizeGivesNoHandle) {
  // The size is 256 bytes short of 4 GiB, more than a 32-bit process can find in one block.
  EXPECT_EQ(PlatGlobalAlloc(0xFFFFFF00u), nullptr);
}

// ---- the host executable ----

TEST(ModulePathTest, IsTheExecutablesPathAndIsCutTerminated) {
  char expected[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, expected, MAX_PATH);
  // Makes sure that the path really is too long for the 10-byte buffer used below.
  ASSERT_GT(length, 10u);
  char path[PLAT_MAX_PATH];
  EXPECT_EQ(PlatGetModuleFileName(path, PLAT_MAX_PATH), length);
  EXPECT_STREQ(path, expected);
  EXPECT_NE(std::string(path).rfind("\\win_platform_test.exe"), std::string::npos);

  char small[10];
  // Filled with a visible character, so the terminator found at index 9 must have been written by
  // the call. Ten bytes hold nine characters of the path and that terminator, and the result is
  // the buffer size, not the full length.
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(PlatGetModuleFileName(small, sizeof small), sizeof small);
  EXPECT_EQ(small[9], '\0');
  EXPECT_EQ(std::string(small), std::string(expected, 9));
  EXPECT_EQ(PlatGetModuleFileName(small, 0), 0u);
}

// ---- the registry ----

class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(PlatRegOpenKeyRead(kTestKey, &key_), PLAT_ERROR_SUCCESS); }
  void TearDown() override {
    // A failed assertion in SetUp skips the test body but not TearDown, so the key may be null
    // here.
    if (key_) {
      EXPECT_EQ(PlatRegCloseKey(key_), PLAT_ERROR_SUCCESS);
    }
  }
  PlatHandle key_ = nullptr;
};

TEST_F(RegistryTest, ReadsAValueWithItsTypeAndSize) {
  uint8_t data[4] = {};
  uint32_t size = sizeof data;
  uint32_t type = 0;
  ASSERT_EQ(PlatRegQueryValue(key_, "Number", &type, data, &size), PLAT_ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<uint32_t>(PLAT_REG_DWORD));
  EXPECT_EQ(size, 4u);
  // The bytes are stored lowest first: 0x78, 0x56, 0x34, 0x12 put together give 0x12345678.
  EXPECT_EQ(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24, 0x12345678);
}

TEST_F(RegistryTest, ALongerValueCopiesNothingAndGivesItsSize) {
  // The fill pattern shows whether even a part of the value was copied. The size goes in as the
  // room available, 4, and comes out as the room needed, 6.
  uint8_t data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  uint32_t size = sizeof data;
  EXPECT_EQ(PlatRegQueryValue(key_, "Six", nullptr, data, &size), PLAT_ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  for (uint8_t b : data)
    EXPECT_EQ(b, 0xEE);
}

TEST_F(RegistryTest, ASizeQueryAndAMissingValue) {
  uint32_t size = 0;
  uint32_t type = 0;
  // With no data buffer the call succeeds although the size passed in is 0; it only reports type
  // and size.
  EXPECT_EQ(PlatRegQueryValue(key_, "Text", &type, nullptr, &size), PLAT_ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<uint32_t>(PLAT_REG_SZ));
  EXPECT_EQ(size, 9u); // "abcdefgh" and its terminator
  uint8_t data[4];
  // The query above left 9 in size, which is more than data can hold.
  size = sizeof data;
  EXPECT_EQ(PlatRegQueryValue(key_, "Missing", nullptr, data, &size), PLAT_ERROR_FILE_NOT_FOUND);
}

// Wine has no access control on HKEY_LOCAL_MACHINE, but it does keep to the
// access that a key was opened with: the key is for reading only.
TEST_F(RegistryTest, TheKeyIsOpenedForReadingOnly) {
  const DWORD value = 1;
  EXPECT_EQ(RegSetValueExA(static_cast<HKEY>(key_), "Written", 0, REG_DWORD,
                           reinterpret_cast<const BYTE *>(&value), sizeof value),
            ERROR_ACCESS_DENIED);
}

TEST(RegistryKeyTest, AMissingKeyGivesAnErrorAndNoHandle) {
  // Starts non-null, so the null checked below must have been written by the failed open.
  PlatHandle key = reinterpret_cast<PlatHandle>(1);
  EXPECT_EQ(PlatRegOpenKeyRead("SOFTWARE\\QuindelTest\\Missing", &key), PLAT_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
}

// ---- wave input ----

PlatWaveFormat CdFormat() {
  // The derived fields must agree with the others: 2 channels of 16 bits make a block of 4 bytes,
  // and 44100 blocks a second make 176400 bytes.
  PlatWaveFormat f{};
  f.wFormatTag = PLAT_WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.nAvgBytesPerSec = 176400;
  f.nBlockAlign = 4;
  f.wBitsPerSample = 16;
  return f;
}

// The counters and last values are atomic because the callback may run on a thread of the audio
// system while the test waits. The event is created with the record, but each test closes it
// itself.
struct Device {
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<int> data{0};
  std::atomic<uint32_t> lastBytes{0};
  std::atomic<uint32_t> lastFlags{0};
  std::atomic<PlatHandle> handle{nullptr};
  PlatHandle done = PlatCreateEvent();
};

// Finds its Device through the instance value given at the open. Only a data message carries a
// header in param1, so it is not read for the others.
void PLAT_CALLBACK WaveInCallback(PlatHandle device, uint32_t message, uintptr_t instance,
                                  uintptr_t param1, uintptr_t) {
  Device *d = reinterpret_cast<Device *>(instance);
  d->handle = device;
  if (message == PLAT_WIM_OPEN) {
    ++d->opens;
  } else if (message == PLAT_WIM_CLOSE) {
    ++d->closes;
  } else if (message == PLAT_WIM_DATA) {
    const PlatWaveHdr *h = reinterpret_cast<const PlatWaveHdr *>(param1);
    d->lastBytes = h->dwBytesRecorded;
    d->lastFlags = h->dwFlags;
    // The header's values are stored before the count goes up, so a test woken by the event finds
    // those of the second buffer.
    if (++d->data == 2)
      PlatSetEvent(d->done);
  }
}

// Without a device the system's answer passes through: BADDEVICEID where
// an audio driver has no input device, NODRIVER where no audio driver loads
// at all (Wine here, whose only driver is PulseAudio's: settings.reg).
TEST(WaveInTest, NoDeviceFailsTheOpen) {
  Device d;
  const PlatWaveFormat format = CdFormat();
  PlatHandle device = reinterpret_cast<PlatHandle>(1);
  const uint32_t result = PlatWaveInOpen(&device, PLAT_WAVE_MAPPER, &format, WaveInCallback,
                                         reinterpret_cast<uintptr_t>(&d), PLAT_CALLBACK_FUNCTION);
  EXPECT_TRUE(result == PLAT_MMSYSERR_BADDEVICEID || result == PLAT_MMSYSERR_NODRIVER) << result;
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(d.opens, 0);
  PlatCloseHandle(d.done);
}

// Two 100 ms buffers through the real device: the callback gets the
// device's handle, the instance, and the headers back, full and done.
TEST(WaveInDeviceTest, RecordsIntoTheHeadersAndCallsBack) {
  Device d;
  const PlatWaveFormat format = CdFormat();
  PlatHandle device = nullptr;
  ASSERT_EQ(PlatWaveInOpen(&device, PLAT_WAVE_MAPPER, &format, WaveInCallback,
                           reinterpret_cast<uintptr_t>(&d), PLAT_CALLBACK_FUNCTION),
            static_cast<uint32_t>(PLAT_MMSYSERR_NOERROR));
  ASSERT_NE(device, nullptr);
  // 17640 bytes are a tenth of the 176400 that one second takes. The buffers and headers belong to
  // the test and must stay in place until they are unprepared.
  std::vector<char> buffers(2 * 17640);
  PlatWaveHdr headers[2] = {};
  for (int i = 0; i < 2; ++i) {
    headers[i].lpData = buffers.data() + i * 17640;
    headers[i].dwBufferLength = 17640;
    // A header has to be prepared before it can be queued, and both are queued before the start so
    // that recording has somewhere to go from the first sample.
    ASSERT_EQ(PlatWaveInPrepareHeader(device, &headers[i], PLAT_WAVEHDR_SIZE), 0u);
    EXPECT_NE(headers[i].dwFlags & PLAT_WHDR_PREPARED, 0u);
    ASSERT_EQ(PlatWaveInAddBuffer(device, &headers[i], PLAT_WAVEHDR_SIZE), 0u);
  }
  ASSERT_EQ(PlatWaveInStart(device), 0u);
  EXPECT_EQ(PlatWaitForSingleObject(d.done, 10000), PLAT_WAIT_OBJECT_0);
  EXPECT_EQ(PlatWaveInStop(device), 0u);
  // Reset hands back whatever is still queued; a header that the device still holds could not be
  // unprepared, and the device could not be closed.
  EXPECT_EQ(PlatWaveInReset(device), 0u);
  EXPECT_EQ(d.lastBytes, 17640u);
  EXPECT_NE(d.lastFlags & PLAT_WHDR_DONE, 0u);
  EXPECT_EQ(d.handle, device);
  for (PlatWaveHdr &h : headers)
    EXPECT_EQ(PlatWaveInUnprepareHeader(device, &h, PLAT_WAVEHDR_SIZE), 0u);
  EXPECT_EQ(PlatWaveInClose(device), 0u);
  EXPECT_EQ(d.opens, 1);
  EXPECT_EQ(d.closes, 1);
  // Closed after the device, since the callback uses this event.
  PlatCloseHandle(d.done);
}

} // namespace

// quindel.dll through its 22 exports, with the real companion DLLs, the
// real registry (settings.reg) and no wave-input device: the names, the
// lifecycle and the worker's message loop, the settings, the dump file and
// the log, and the status codes of sound-card starts and of driver-mode
// captures from the simulated capture card (quindel_card.dll).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exports_fixture.h"
#include "quindel_mux.h"

namespace exports {
namespace {

// ---- the DLL ----

TEST(DllTest, ExportsTheUndecoratedNamesOnly) {
  HMODULE dll = GetModuleHandleA("quindel.dll");
  ASSERT_NE(dll, nullptr);
  const char *names[] = {"QUINDEL_Open",
                         "QUINDEL_Close",
                         "QUINDEL_StartCapture",
                         "QUINDEL_StartWaitEvent",
                         "QUINDEL_UserStopWaitEvent",
                         "QUINDEL_ErrorStopWaitEvent",
                         "QUINDEL_DyUpdataConfig",
                         "QUINDEL_AllocateBuffers",
                         "QUINDEL_FreeBuffers",
                         "QUINDEL_AddBuffers",
                         "QUINDEL_WaitEvent",
                         "QUINDEL_HandleBufferEvents",
                         "QUINDEL_AudioLostData",
                         "QUINDEL_IncreaseSampleCount",
                         "QUINDEL_DecreaseSampleCount",
                         "QUINDEL_IncreaseSpeed",
                         "QUINDEL_DecreaseSpeed",
                         "QUINDEL_StartPlayPCM",
                         "QUINDEL_PausePlayPCM",
                         "QUINDEL_RestartPlayPCM",
                         "QUINDEL_StartPlayBack",
                         "QUINDEL_StopPlayBack"};
  for (const char *name : names)
    EXPECT_NE(reinterpret_cast<void *>(GetProcAddress(dll, name)), nullptr) << name;
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(dll, "QUINDEL_Open@4")), nullptr);
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(dll, "_QUINDEL_Open@4")), nullptr);
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(dll, "OpenEncoder")), nullptr);
}

// ---- lifecycle ----

using LifecycleTest = ExportsTest;

TEST_F(LifecycleTest, OpenStartsAWorkerWithAQueueAndCloseEndsIt) {
  Host host(kDefaultKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  ASSERT_NE(host.threadId, 0xDEADBEEFu);
  EXPECT_NE(host.threadId, GetCurrentThreadId());
  HANDLE worker = OpenThread(SYNCHRONIZE, FALSE, host.threadId);
  ASSERT_NE(worker, nullptr) << "a thread of this process";
  EXPECT_TRUE(PostThreadMessageA(host.threadId, WM_CAPTURE_IDLE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(worker, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_EQ(WaitForSingleObject(worker, 2000), WAIT_OBJECT_0) << "the worker ends";
  CloseHandle(worker);
}

TEST_F(LifecycleTest, AFailedOpenGives44AndCloseReturnsAtOnce) {
  Host host(kSmallBuffersKey); // driver buffers below 4096 bytes
  EXPECT_EQ(host.Open(), ERR_NO_MEMORY);
  EXPECT_EQ(host.threadId, 0xDEADBEEFu) << "no worker";
  const DWORD start = GetTickCount();
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_LT(GetTickCount() - start, 1000u) << "nothing to wait for";
}

// ---- the worker's message loop (sound-card mode, no capture running) ----

using WorkerTest = ExportsTest;

TEST_F(WorkerTest, AStopMessageSetsTheSavedEventAndCloseSetsItAgain) {
  Host host(kDefaultKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  HANDLE event = NewEvent();
  EXPECT_EQ(QUINDEL_StartWaitEvent(event), ERR_NONE);
  // Neither the wait message alone, nor the idle message, nor a message
  // the loop only dispatches, sets the event or ends the loop.
  EXPECT_TRUE(PostThreadMessageA(host.threadId, WM_CAPTURE_IDLE, 5, 0));
  EXPECT_TRUE(PostThreadMessageA(host.threadId, WM_USER + 50, 0, 0));
  EXPECT_FALSE(WaitSet(event, 300));
  EXPECT_TRUE(PostThreadMessageA(host.threadId, WM_CAPTURE_STOP, 0, 0));
  EXPECT_TRUE(WaitSet(event));
  ResetEvent(event);
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_TRUE(WaitSet(event, 0)) << "Close's stop message sets the saved event once more";
}

TEST_F(WorkerTest, ALaterWaitMessageReplacesTheSavedEvent) {
  Host host(kDefaultKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  HANDLE first = NewEvent();
  HANDLE second = NewEvent();
  EXPECT_EQ(QUINDEL_StartWaitEvent(first), ERR_NONE);
  EXPECT_TRUE(PostThreadMessageA(host.threadId, WM_CAPTURE_WAIT, reinterpret_cast<WPARAM>(second),
                                 0)); // as a host may
  EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  EXPECT_TRUE(WaitSet(second));
  EXPECT_FALSE(WaitSet(first, 0));
}

// ---- the start of a sound-card capture without a device ----

using SoundCardStartTest = ExportsTest;

TEST_F(SoundCardStartTest, WithoutADeviceGives59AndStaysOpen) {
  Host host(kDefaultKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  StartParams start = Recording();
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START);
  EXPECT_EQ(host.status, ERR_NONE) << "written before the source was started";
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START) << "still open";
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
}

// ---- the dump file and the log ----

using DumpFileTest = ExportsTest;

TEST_F(DumpFileTest, AnUncreatableDumpFileGives17AndTouchesNothingElse) {
  Host host(kDefaultKey); // the log is on
  ASSERT_EQ(host.Open(), ERR_NONE);
  StartParams start = Recording(1, "C:\\no\\such\\folder\\dump.mp2");
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_DUMP_OPEN);
  EXPECT_EQ(host.status, -7);
  EXPECT_FALSE(FileExists(LogPath()));
}

// A failed sound-card start keeps the dump file it created open until the
// worker's next stop message: until then the file cannot be deleted (the C
// runtime's streams do not share deletion).
TEST_F(DumpFileTest, AFailedStartKeepsItsDumpFileOpenUntilTheStopMessage) {
  Host host(kDefaultKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  HANDLE event = NewEvent();
  QUINDEL_StartWaitEvent(event);
  const std::string dump = ScratchFolder() + "\\dump.mp2";
  DeleteFileA(dump.c_str());
  StartParams start = Recording(1, dump.c_str());
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START);
  EXPECT_TRUE(FileExists(dump));
  EXPECT_TRUE(FileExists(LogPath())) << "opened before the source was started";
  EXPECT_FALSE(DeleteFileA(dump.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(PostThreadMessageA(host.threadId, WM_CAPTURE_STOP, 0, 0));
  ASSERT_TRUE(WaitSet(event));
  EXPECT_TRUE(ReadFile(dump).empty());
  EXPECT_TRUE(DeleteFileA(dump.c_str())) << "closed by the stop message";
}

TEST_F(DumpFileTest, ADriverCaptureWritesWholeLayerIIFrames) {
  Host host(kDriverKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  const std::string dump = ScratchFolder() + "\\dump.mp2";
  StartParams start = Recording(1, dump.c_str());
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  ASSERT_TRUE(DriverCapture(NewEvent(), 600));
  EXPECT_EQ(host.status, ERR_NONE);
  const int frames = CountLayerIIFrames(ReadFile(dump));
  EXPECT_GE(frames, 10) << "about 23 frames in 600 ms";
  EXPECT_LE(frames, 60);
  EXPECT_TRUE(DeleteFileA(dump.c_str())) << "closed at the end of the capture";
}

// ---- the settings ----

struct LogCase {
  const char *name;
  const char *key;
  int32_t bRecord;
  int32_t startResult;
  bool log;
};

class LogSettingTest : public ExportsTest, public ::testing::WithParamInterface<LogCase> {};

// The log needs DumpAudioData and the record flag both exactly 1; a
// sound-card start opens it before it fails for want of a device.
TEST_P(LogSettingTest, TheLogFollowsDumpAudioDataAndTheRecordFlag) {
  const LogCase &c = GetParam();
  Host host(c.key);
  ASSERT_EQ(host.Open(), ERR_NONE);
  StartParams start = Recording(c.bRecord);
  ASSERT_EQ(QUINDEL_StartCapture(&start), c.startResult);
  if (c.startResult == ERR_NONE) {
    EXPECT_TRUE(DriverCapture(NewEvent(), 100));
  }
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  EXPECT_EQ(FileExists(LogPath()), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogSettingTest,
    ::testing::Values(LogCase{"DriverRecording", kDriverKey, 1, ERR_NONE, true},
                      LogCase{"DriverPreview", kDriverKey, 0, ERR_NONE, false},
                      LogCase{"SoundCardRecording", kDefaultKey, 1, ERR_SOUNDCARD_START, true},
                      LogCase{"DumpAudioData2", kSoundCardNoLogKey, 1, ERR_SOUNDCARD_START, false},
                      LogCase{"RecordFlag2", kDriverKey, 2, ERR_NONE, false}),
    [](const ::testing::TestParamInfo<LogCase> &info) { return std::string(info.param.name); });

using SettingsTest = ExportsTest;

TEST_F(SettingsTest, AMissingKeyKeepsTheSettingsOfTheLastOpen) {
  {
    Host host(kDriverKey);
    ASSERT_EQ(host.Open(), ERR_NONE);
    ASSERT_EQ(QUINDEL_Close(), ERR_NONE);
  }
  Host host(kMissingKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  StartParams start = Recording();
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_NONE) << "still the driver";
  EXPECT_TRUE(DriverCapture(NewEvent(), 100));
  ASSERT_EQ(QUINDEL_Close(), ERR_NONE);
  Host again(kDefaultKey);
  ASSERT_EQ(again.Open(), ERR_NONE);
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START) << "the sound card again";
}

// Four bytes of REG_BINARY are a number (FromSoundCard 0: the driver); the
// eight bytes of a REG_QWORD DumpAudioData are ignored, so it keeps the 2
// of the Open before and there is no log.
TEST_F(SettingsTest, FourBytesOfAnyTypeAreANumberAndLongerValuesAreIgnored) {
  {
    Host host(kSoundCardNoLogKey);
    ASSERT_EQ(host.Open(), ERR_NONE);
    ASSERT_EQ(QUINDEL_Close(), ERR_NONE);
  }
  Host host(kTypedKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  StartParams start = Recording();
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  EXPECT_TRUE(DriverCapture(NewEvent(), 100));
  EXPECT_FALSE(FileExists(LogPath()));
}

// ---- driver-mode captures: stops, status codes and the other exports ----

struct StopCase {
  const char *name;
  bool errorStop;
  int32_t status;
};

class DriverStopTest : public ExportsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DriverStopTest, TheStatusTellsHowTheCaptureEnded) {
  Host host(kDriverKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  StartParams start = Recording();
  ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
  EXPECT_EQ(host.status, ERR_NONE);
  ASSERT_TRUE(DriverCapture(NewEvent(), 300, GetParam().errorStop));
  EXPECT_EQ(host.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverStopTest,
                         ::testing::Values(StopCase{"UserStop", false, ERR_NONE},
                                           StopCase{"ErrorStop", true, ERR_CAPTURE_FAILED}),
                         [](const ::testing::TestParamInfo<StopCase> &info) {
                           return std::string(info.param.name);
                         });

using DriverCaptureTest = ExportsTest;

// The multiplexer refuses every frame of a stream whose file it could not
// create: the library stores 61 and stops the capture itself, and the end
// of the wait loop writes 19 over it.
TEST_F(DriverCaptureTest, AMultiplexerRefusalEndsTheCaptureWith19) {
  constexpr uint8_t kStream = 4;
  ASSERT_EQ(MxSetStreamFile(kStream, "C:\\no\\such\\folder\\mux.mp2"), MX_ERR_OPEN);
  Host host(kDriverKey, kStream);
  ASSERT_EQ(host.Open(), ERR_NONE);
  HANDLE event = StartDriverRecording();
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(WaitSet(event)) << "no stop was asked for";
  EXPECT_EQ(host.status, ERR_CAPTURE_FAILED);
  MxSetStreamFile(kStream, nullptr);
}

// The DLL is built without libavformat: a container's name fails to open
// (and so does its video), while the plain stream goes on as before.
TEST(MuxContainer, AContainersNameFailsToOpenInTheDll) {
  constexpr uint8_t kStream = 12;
  const MxVideoFormat format{64, 48, 25};
  EXPECT_EQ(MxSetStreamFile(kStream, "quindel-windows-container.mpg"), MX_ERR_OPEN);
  EXPECT_EQ(MxSetStreamVideo(kStream, &format), MX_ERR_FAILED);
  EXPECT_EQ(MxSetStreamFile(kStream, nullptr), MX_OK);
  EXPECT_EQ(MxSetStreamVideo(kStream, &format), MX_ERR_NO_CONTAINER);
}

TEST_F(DriverCaptureTest, DyUpdataConfigMovesTheFramesToAnotherStream) {
  constexpr uint8_t kFirst = 3, kSecond = 9;
  MxSetStreamFile(kFirst, nullptr); // counted and dropped, counts from 0
  MxSetStreamFile(kSecond, nullptr);
  Host host(kDriverKey, kFirst);
  ASSERT_EQ(host.Open(), ERR_NONE);
  HANDLE event = StartDriverRecording();
  ASSERT_NE(event, nullptr);
  Sleep(300);
  DynamicConfig config{host.params.hDevice, kSecond};
  QUINDEL_DyUpdataConfig(&config);
  uint64_t first = 0;
  MxGetStreamStats(kFirst, nullptr, &first);
  Sleep(300);
  QUINDEL_UserStopWaitEvent();
  ASSERT_TRUE(WaitSet(event));
  uint64_t firstAfter = 0, second = 0;
  MxGetStreamStats(kFirst, nullptr, &firstAfter);
  MxGetStreamStats(kSecond, nullptr, &second);
  EXPECT_GT(first, 0u);
  EXPECT_LE(firstAfter, first + 1) << "at most the frame under way at the change";
  EXPECT_GT(second, 0u);
}

// The driver buffers stay while a capture runs: releasing or replacing them
// is refused with 62, and the capture ends as its stop says, as on Linux.
TEST_F(DriverCaptureTest, TheBuffersStayWhileACaptureRuns) {
  Host host(kDriverKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  HANDLE event = StartDriverRecording();
  ASSERT_NE(event, nullptr);
  Sleep(100);
  EXPECT_EQ(QUINDEL_FreeBuffers(), ERR_CAPTURE_RUNNING);
  EXPECT_EQ(QUINDEL_AllocateBuffers(), ERR_CAPTURE_RUNNING);
  Sleep(200);
  EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  ASSERT_TRUE(WaitSet(event));
  EXPECT_EQ(host.status, ERR_NONE);
  EXPECT_EQ(QUINDEL_AllocateBuffers(), ERR_NONE) << "replaced once the capture has ended";
}

// The exports with arguments and results, through the stdcall ABI: the
// encoder speed from MinAudioSpeed (2 in the driver key) and its limit,
// the sample count, the lost data, an unknown buffer event, and the
// monitor playback while it is off (PlayPCM 0).
TEST_F(DriverCaptureTest, TheOtherExportsAnswerWhileACaptureRuns) {
  Host host(kDriverKey);
  ASSERT_EQ(host.Open(), ERR_NONE);
  HANDLE event = StartDriverRecording();
  ASSERT_NE(event, nullptr);

  EXPECT_EQ(QUINDEL_DecreaseSpeed(5), 2);
  EXPECT_EQ(QUINDEL_IncreaseSpeed(3), 5);
  EXPECT_EQ(QUINDEL_DecreaseSpeed(1), 4);
  EXPECT_EQ(QUINDEL_IncreaseSampleCount(10), 0);
  EXPECT_EQ(QUINDEL_DecreaseSampleCount(10), 0);
  uint32_t lost = 0xFFFFFFFF;
  EXPECT_EQ(QUINDEL_AudioLostData(&lost), 0);
  EXPECT_EQ(lost, 0u) << "every buffer is with the card";
  HANDLE stranger = NewEvent();
  EXPECT_EQ(QUINDEL_HandleBufferEvents(stranger), ERR_EVENT_NOT_FOUND);
  QUINDEL_StartPlayPCM();
  EXPECT_EQ(QUINDEL_PausePlayPCM(), 0);
  EXPECT_EQ(QUINDEL_RestartPlayPCM(), 0);
  EXPECT_EQ(QUINDEL_StartPlayBack(), 0);
  EXPECT_EQ(QUINDEL_StopPlayBack(), 0);

  Sleep(200);
  EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  EXPECT_TRUE(WaitSet(event));
  EXPECT_EQ(host.status, ERR_NONE);
}

} // namespace
} // namespace exports

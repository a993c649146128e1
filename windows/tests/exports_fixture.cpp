/*
 * exports_fixture.cpp - see exports_fixture.h.
 */
#include "exports_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace exports {

// Supplies what the export tests share: records to pass to the library, helpers that find and read
// the files it leaves, and cleanup around each fixture-based test. TearDown closes the library
// before it closes the events, since Close can still set a saved event, and clears the log last. A
// Host's params hold the addresses of its own members, so a copied Host would still have the
// library write into the original.
Host::Host(const char *key, uint8_t stream) {
  params.hDevice = reinterpret_cast<QuindelHandle>(0x51);
  params.pStatus = const_cast<int32_t *>(&status);
  params.pThreadId = &threadId;
  params.pChannel = &channel;
  params.pszRegistryKey = key;
  params.byMuxStream = stream;
}

StartParams Recording(int32_t bRecord, const char *dumpFile) {
  StartParams start{};
  start.bRecord = bRecord;
  start.iBitRate = 128;
  start.bMuxEnable = 1;
  start.pszDumpFile = dumpFile;
  return start;
}

bool WaitSet(HANDLE event, DWORD timeoutMs) {
  return WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
}

std::string HostFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.rfind('\\'));
}

std::string LogPath() {
  return HostFolder() + "\\AudioErr.txt";
}

bool FileExists(const std::string &path) {
  // A folder passes this check as well as a file.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ScratchFolder() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string folder =
      std::string(temp) + "quindel_" + info->test_suite_name() + "_" + info->name();
  // Parameterised suites and tests have a slash in their names, which CreateDirectoryA would take
  // for a further folder level. The backslashes of the temp path stay.
  for (char &c : folder)
    if (c == '/')
      c = '_';
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

int CountLayerIIFrames(const std::vector<uint8_t> &s) {
  int frames = 0;
  size_t at = 0;
  while (at + 4 <= s.size()) {
    const bool sync = s[at] == 0xFF && (s[at + 1] & 0xFE) == 0xFC;          // MPEG-1, Layer II
    const bool rate = (s[at + 2] >> 4) == 8 && ((s[at + 2] >> 2) & 3) == 0; // 128k, 44100
    if (!sync || !rate)
      return -1;
    // 144 * 128000 / 44100 is 417.96, so a frame has 417 bytes, or 418 when its padding bit is
    // set.
    at += 417 + ((s[at + 2] >> 1) & 1);
    if (at > s.size())
      return -1;
    ++frames;
  }
  return at == s.size() ? frames : -1;
}

namespace {

/* A log stays open after a failed sound-card start, also across Close,
 * until the next StartCapture closes it. A host closes it so: a start with
 * the log off (that start fails without a device). */
void CloseLeftoverLog() {
  // Only a sharing violation shows a log still held open; a missing file ends here too.
  if (DeleteFileA(LogPath().c_str()) || GetLastError() != ERROR_SHARING_VIOLATION)
    return;
  Host host(kSoundCardNoLogKey);
  if (host.Open() == ERR_NONE) {
    StartParams start = Recording();
    QUINDEL_StartCapture(&start);
  }
  QUINDEL_Close();
  DeleteFileA(LogPath().c_str());
}

} // namespace

void ExportsTest::SetUp() {
  CloseLeftoverLog();
}

void ExportsTest::TearDown() {
  QUINDEL_Close();
  for (HANDLE e : events_)
    CloseHandle(e);
  CloseLeftoverLog();
}

HANDLE ExportsTest::NewEvent() {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  events_.push_back(e);
  return e;
}

HANDLE ExportsTest::StartDriverRecording() {
  StartParams start = Recording();
  const int32_t started = QUINDEL_StartCapture(&start);
  EXPECT_EQ(started, ERR_NONE);
  if (started != ERR_NONE)
    return nullptr;
  HANDLE event = NewEvent();
  EXPECT_EQ(QUINDEL_AddBuffers(), ERR_NONE);
  EXPECT_EQ(QUINDEL_StartWaitEvent(event), ERR_NONE);
  return event;
}

// The caller must have started the capture with QUINDEL_StartCapture; this begins with the
// buffers.
bool ExportsTest::DriverCapture(HANDLE event, DWORD ms, bool errorStop) {
  EXPECT_EQ(QUINDEL_AddBuffers(), ERR_NONE);
  EXPECT_EQ(QUINDEL_StartWaitEvent(event), ERR_NONE);
  Sleep(ms);
  EXPECT_EQ(errorStop ? QUINDEL_ErrorStopWaitEvent() : QUINDEL_UserStopWaitEvent(), ERR_NONE);
  return WaitSet(event);
}

} // namespace exports

/*
 * exports_fixture.h - what the tests of quindel.dll's exports share: the
 * settings keys of settings.reg, the host's records, files beside the host
 * and in a scratch folder, MPEG frame headers, and a fixture that leaves
 * the library closed after every test.
 */
#ifndef QUINDEL_WINDOWS_TESTS_EXPORTS_FIXTURE_H
#define QUINDEL_WINDOWS_TESTS_EXPORTS_FIXTURE_H

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quindel.h"

namespace exports {

/* Settings keys below HKEY_LOCAL_MACHINE (settings.reg). */
constexpr const char *kDefaultKey = nullptr; // the library's own: sound card, log on
constexpr char kSoundCardNoLogKey[] = "SOFTWARE\\QuindelTest\\SoundCardNoLog";
constexpr char kDriverKey[] = "SOFTWARE\\QuindelTest\\Driver"; // log on, MinAudioSpeed 2
constexpr char kSmallBuffersKey[] = "SOFTWARE\\QuindelTest\\SmallBuffers";
constexpr char kTypedKey[] = "SOFTWARE\\QuindelTest\\Typed";
constexpr char kMissingKey[] = "SOFTWARE\\QuindelTest\\Missing";

/* The host's side of an Open: the variables the library writes. */
struct Host {
  volatile int32_t status = -7;
  uint32_t threadId = 0xDEADBEEF;
  uint32_t channel = 0;
  OpenParams params{};
  explicit Host(const char *key, uint8_t stream = 0);
  int32_t Open() { return QUINDEL_Open(&params); }
};

/* A recording at 128 kbit/s with delivery on. */
StartParams Recording(int32_t bRecord = 1, const char *dumpFile = nullptr);

/* A manual-reset event, set within timeoutMs (0: now). */
bool WaitSet(HANDLE event, DWORD timeoutMs = 5000);

/* The host executable's folder and "AudioErr.txt" in it. */
std::string HostFolder();
std::string LogPath();
bool FileExists(const std::string &path);
std::vector<uint8_t> ReadFile(const std::string &path);

/* A fresh scratch folder for this test. */
std::string ScratchFolder();

/* MPEG-1 Layer II frames at 44100 Hz and 128 kbit/s back to back: their
 * count, or -1 at the first byte that does not start such a frame. */
int CountLayerIIFrames(const std::vector<uint8_t> &stream);

/* Leaves the library closed, the log and the scratch folder removed. */
class ExportsTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  /* Start, hand the buffers over, capture for ms, stop, wait for the event;
   * true when the event was set. */
  bool DriverCapture(HANDLE event, DWORD ms, bool errorStop = false);
  /* A recording started, its buffers handed over and the wait loop run on
   * a new event: that event, or null (the test failed) when the start was
   * refused. */
  HANDLE StartDriverRecording();
  HANDLE NewEvent();

private:
  std::vector<HANDLE> events_;
};

} // namespace exports

#endif

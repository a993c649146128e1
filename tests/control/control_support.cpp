/*
 * control_support.cpp - the shared helpers of the capture-control tests.
 */
#include "control/control_support.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/host_files.h"
#include "control/settings.h"
#include "fakes/fake_calls.h"
#include "platform/posix/posix_diag.h"
#include "state/capture_state.h"
#include "support/fault_injector.h"

namespace ctl {

// Gives each test process a registry script of its own and checks that the platform's objects are
// gone after each test. SetUp clears fakes, faults and gSettings, then writes a first script
// through Settings and WriteRegistry; a test that wants other values calls Settings again before
// its Open. TearDown closes the library before it polls the live counts, because an open library
// still holds blocks, events and a thread.
const char *const kDefaultKey = QUINDEL_DEFAULT_SETTINGS_KEY;

namespace {

std::string RegistryPath() {
  // The process id keeps test programs that run in parallel apart.
  static const std::string path =
      "/tmp/quindel_ctl_" + std::to_string(static_cast<long>(getpid())) + ".reg";
  return path;
}

} // namespace

void WriteRegistry(const std::vector<Section> &sections) {
  std::ofstream out(RegistryPath(), std::ios::trunc);
  out << "Windows Registry Editor Version 5.00\r\n\r\n";
  for (const Section &section : sections) {
    out << "[HKEY_LOCAL_MACHINE\\" << section.key << "]\r\n";
    for (const std::string &value : section.values)
      out << value << "\r\n";
    out << "\r\n";
  }
  out.close();
  setenv("QUINDEL_REGISTRY", RegistryPath().c_str(), 1);
}

std::string Dword(const char *name, uint32_t value) {
  char line[128];
  // Dword("SoundSleep", 11) gives "SoundSleep"=dword:0000000b; a line beyond 127 characters would
  // be cut.
  std::snprintf(line, sizeof line, "\"%s\"=dword:%08x", name, value);
  return line;
}

bool IsSet(PlatHandle event) {
  return PlatWaitForSingleObject(event, 0) == PLAT_WAIT_OBJECT_0;
}

bool WaitSet(PlatHandle event, uint32_t timeoutMs) {
  return PlatWaitForSingleObject(event, timeoutMs) == PLAT_WAIT_OBJECT_0;
}

int64_t NowMs() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

bool NoLeaks(uint32_t timeoutMs) {
  int64_t end = NowMs() + timeoutMs;
  for (;;) {
    // Tested before the deadline, so even a timeout of 0 gets one full check.
    if (PlatDiagLiveEvents() == 0 && PlatDiagLiveThreads() == 0 &&
        PlatDiagLiveGlobalBlocks() == 0 && PlatDiagLiveRegistryKeys() == 0)
      return true;
    if (NowMs() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string LeakReport() {
  return "events " + std::to_string(PlatDiagLiveEvents()) + ", threads " +
         std::to_string(PlatDiagLiveThreads()) + ", blocks " +
         std::to_string(PlatDiagLiveGlobalBlocks()) + ", keys " +
         std::to_string(PlatDiagLiveRegistryKeys());
}

Host::Host(const char *registryKey) {
  params.hDevice = reinterpret_cast<QuindelHandle>(0x5150);
  // These pointers lead into this very object: a copied Host would still report into the original,
  // and the Host must outlive the library's use of it.
  params.pStatus = &status;
  params.pThreadId = &threadId;
  params.pChannel = &channel;
  params.pszRegistryKey = registryKey;
  params.byMuxStream = 0xC0;
}

int32_t Host::Status() const {
  // The worker thread may store the status while a test reads it; the cast is there because
  // atomic_ref takes a non-const object.
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(status)).load();
}

StartParams Recording(int32_t bRecord, const char *dumpFile) {
  // Zeroes the fields not set below, such as iSyncOffset.
  StartParams start{};
  start.bRecord = bRecord;
  start.iBitRate = 128;
  start.dwEncoderParam = 7;
  start.bMuxEnable = 0;
  start.pszDumpFile = dumpFile;
  return start;
}

void ControlTest::SetUp() {
  fakes::Reset();
  FaultReset();
  // A read leaves a setting alone when its value is absent, so without this one test's values
  // would reach the next.
  gSettings = AudioSettings{};
  Settings({});
}

void ControlTest::TearDown() {
  // Disarms faults first, or one still armed could make Close lose its WM_QUIT and wait for
  // seconds.
  FaultReset();
  QUINDEL_Close();
  LogClose();
  DumpClose();
  EXPECT_TRUE(NoLeaks()) << LeakReport();
  std::remove(RegistryPath().c_str());
  unsetenv("QUINDEL_REGISTRY");
}

void ControlTest::Settings(std::vector<std::string> values) {
  bool playPcmGiven = false;
  // The closing quote is part of the match, so a "PlayPCMMethod" line does not count as PlayPCM.
  for (const std::string &value : values)
    playPcmGiven = playPcmGiven || value.find("\"PlayPCM\"") == 0;
  if (!playPcmGiven)
    values.push_back(Dword("PlayPCM", 0));
  WriteRegistry({{kDefaultKey, values}});
}

void ControlTest::OpenOk(Host &host) {
  // A failed ASSERT here leaves only this helper; the calling test runs on.
  ASSERT_EQ(QUINDEL_Open(&host.params), ERR_NONE);
}

void ControlTest::FailSoundCardStart() {
  FaultFailNth(PLAT_FAULT_WAVEIN_OPEN, 1, true);
}

} // namespace ctl

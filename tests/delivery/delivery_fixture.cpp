/*
 * delivery_fixture.cpp - the recording state for one frame, and readers.
 */
#include "delivery/delivery_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "fakes/fake_calls.h"
#include "platform/platform.h"
#include "state/capture_state.h"

namespace delivery {

bool MuxCall::Silent() const {
  return address == reinterpret_cast<uintptr_t>(gState._abyMuteFrame);
}

bool MuxCall::Encoded() const {
  return address == reinterpret_cast<uintptr_t>(gState._abyEncOutArea);
}

std::vector<MuxCall> MuxCalls() {
  std::vector<MuxCall> calls;
  for (const fakes::Call &c : fakes::CallsOf("MxAddBuffer"))
    calls.push_back(
        {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], static_cast<uintptr_t>(c.args[5])});
  return calls;
}

std::vector<uint8_t> Contents(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

namespace {

/* A new file of this test's own in the temporary folder, opened as the
 * library opens its files. */
std::string NewFile(const char *what, PlatHandle *handle) {
  static int counter = 0;
  const std::string name = std::string("quindel_delivery_") + what + "_" +
                           std::to_string(std::random_device{}()) + "_" + std::to_string(++counter);
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  *handle = PlatCreateFile(path.c_str(), PLAT_FILE_WRITE);
  return path;
}

void CloseAndRemove(PlatHandle *handle, std::string *path) {
  if (*handle)
    PlatCloseFile(*handle);
  *handle = nullptr;
  if (!path->empty())
    std::remove(path->c_str());
  path->clear();
}

} // namespace

std::vector<uint8_t> Frame(uint8_t marker) {
  return std::vector<uint8_t>(kPcmFrameBytes, marker);
}

void DeliveryTest::SetUp() {
  fakes::Reset();
  gSettings = AudioSettings{};
  gSettings.PlayPCM = 0;
  gSettings.FromSoundCard = 1; // the error stop posts to a worker that is not there
  status_ = 0;
  gState._pStatus = &status_;
  gState._dwWorkerThreadId = 0;
  gState.ResetCapture(); // a capture's start values, as StartCapture leaves them
  gState._bRecord = 1;
  gState._bMuxEnable = 1;
  gState._byMuxStream = kStream;
  gState._iMonitorSetUp = 0; // a test that plays sets it up itself
  gState._mxBuffer = MxBuffer{};
  std::memset(gState._abyMuteFrame, kMuteMarker, sizeof gState._abyMuteFrame);
  gState._iMuteFrameBytes = kMuteBytes;
  gState._encOut.pEncOut = gState._abyEncOutArea; // as the encoder open leaves it
  gState._encOut.iEncOutSize = 0;
}

void DeliveryTest::TearDown() {
  gState._iMonitorSetUp = 0;
  gState._hDumpFile = nullptr;
  gState._hLogFile = nullptr;
  CloseAndRemove(&dumpFile_, &dump_);
  CloseAndRemove(&logFile_, &log_);
  gState._pStatus = nullptr;
}

void DeliveryTest::OpenDump() {
  dump_ = NewFile("dump", &dumpFile_);
  ASSERT_NE(dumpFile_, nullptr);
  gState._hDumpFile = dumpFile_;
}

void DeliveryTest::OpenLog() {
  log_ = NewFile("log", &logFile_);
  ASSERT_NE(logFile_, nullptr);
  gState._hLogFile = logFile_;
}

std::string DeliveryTest::LogText() {
  const std::vector<uint8_t> bytes = Contents(log_);
  return std::string(bytes.begin(), bytes.end());
}

int32_t DeliveryTest::Status() const {
  return status_;
}

bool DeliveryTest::ErrorStopCalled() const {
  return gState._bErrorStop.load() == 1 && gState._bStopProcessing.load() == 1;
}

} // namespace delivery

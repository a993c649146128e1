/*
 * delivery_fixture.cpp - the recording state for one frame, and readers.
 */
#include "delivery/delivery_fixture.h"

#include <cstring>

#include "fakes/fake_calls.h"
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

std::vector<uint8_t> Contents(FILE *file) {
  std::fflush(file);
  const long end = std::ftell(file);
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  std::rewind(file);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  bytes.resize(got);
  std::fseek(file, end, SEEK_SET);
  return bytes;
}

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
  gState._bRecord = 1;
  gState._bMuxEnable = 1;
  gState._byMuxStream = kStream;
  gState._bErrorStop = 0;
  gState._bStopProcessing = 0;
  gState._iMuteFrames = 0;
  gState._bLostTime = 0;
  gState._dwLostTime = 0;
  gState._iMonitorSetUp = 0; // a test that plays sets it up itself
  gState._iPlayMode = 0;
  gState._iStoredFrames = 0;
  gState._bMonitorLag = 0;
  gState._mxBuffer = MxBuffer{};
  std::memset(gState._abyMuteFrame, kMuteMarker, sizeof gState._abyMuteFrame);
  gState._iMuteFrameBytes = kMuteBytes;
  gState._encOut.pEncOut = gState._abyEncOutArea; // as the encoder open leaves it
  gState._encOut.iEncOutSize = 0;
}

void DeliveryTest::TearDown() {
  gState._iMonitorSetUp = 0;
  gState._pDumpFile = nullptr;
  gState._pLogFile = nullptr;
  if (dump_)
    std::fclose(dump_);
  if (log_)
    std::fclose(log_);
  dump_ = nullptr;
  log_ = nullptr;
  gState._pStatus = nullptr;
}

void DeliveryTest::OpenDump() {
  dump_ = std::tmpfile();
  ASSERT_NE(dump_, nullptr);
  gState._pDumpFile = dump_;
}

void DeliveryTest::OpenLog() {
  log_ = std::tmpfile();
  ASSERT_NE(log_, nullptr);
  gState._pLogFile = log_;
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

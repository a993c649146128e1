/*
 * delivery_fixture.h - the state one PcmFrame meets in a recording, over
 * the fake encoder, multiplexer and playback library, and readers for what
 * the frame left behind: the multiplexer's calls, the dump file, the log.
 */
#ifndef QUINDEL_TESTS_DELIVERY_DELIVERY_FIXTURE_H
#define QUINDEL_TESTS_DELIVERY_DELIVERY_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace delivery {

constexpr uint8_t kStream = 5;        // the capture's multiplexer stream
constexpr int32_t kMuteBytes = 418;   // the silent frame at 128 kbit/s
constexpr uint8_t kMuteMarker = 0x5A; // first byte of the test's silent frame

/* One MxAddBuffer call as the fake recorded it. */
struct MuxCall {
  int64_t stream, one, bytes, zero, firstByte;
  uintptr_t address;
  bool Silent() const;  // the bytes of _abyMuteFrame
  bool Encoded() const; // the bytes of the encoder's output area
};
std::vector<MuxCall> MuxCalls();

/* The bytes a file holds now. */
std::vector<uint8_t> Contents(const std::string &path);

/* A PcmFrame whose samples are all `marker` bytes: the fake encoder's
 * output and the playback fake's record carry its first byte. */
std::vector<uint8_t> Frame(uint8_t marker);

class DeliveryTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /* A dump file and a log, as the control spine opens them. */
  void OpenDump();
  void OpenLog();
  std::string LogText();

  int32_t Status() const;
  bool ErrorStopCalled() const;

  int32_t status_ = 0; // the host's status variable
  std::string dump_;   // the files' paths
  std::string log_;
  PlatHandle dumpFile_ = nullptr; // and their platform handles
  PlatHandle logFile_ = nullptr;
};

} // namespace delivery

#endif

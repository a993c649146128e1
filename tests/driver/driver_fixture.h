/*
 * driver_fixture.h - a driver-mode state with the fake driver, the stop
 * event and, on request, set-up buffers.
 */
#ifndef QUINDEL_TESTS_DRIVER_FIXTURE_H
#define QUINDEL_TESTS_DRIVER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "state/capture_state.h"

class DriverTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /* AudioBufferCount and AudioBufferSize, then QUINDEL_AllocateBuffers,
   * which must succeed. */
  void SetUpBuffers(uint32_t count, uint32_t size);

  static CaptureBuffer &Entry(uint32_t i) { return gState._aCaptureBuffer[i]; }
  static PlatHandle EventOf(uint32_t i) { return gState._aCaptureBuffer[i].Overlapped.hEvent; }
  static bool IsSignalled(PlatHandle event);

  /* Argument `arg` of every recorded call of op, in order. */
  static std::vector<int64_t> ArgOf(const std::string &op, size_t arg);

  static inline void *const kDevice = reinterpret_cast<void *>(0x5150);
  static constexpr uint32_t kChannel = 7;
  uint32_t channel_ = kChannel;
};

#endif

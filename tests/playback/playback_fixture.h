/*
 * playback_fixture.h - the playback library set up afresh for each test on
 * the virtual clock, with the output the test names.
 */
#ifndef QUINDEL_TESTS_PLAYBACK_PLAYBACK_FIXTURE_H
#define QUINDEL_TESTS_PLAYBACK_PLAYBACK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "playback/test_clock.h"
#include "playpcm.h"

constexpr uint32_t kFrameBytes = 4608;
constexpr uint32_t kFrameSamples = 1152;

/* Frame n: each 16-bit value holds n * 1000 + its sample frame's index. */
inline std::vector<uint8_t> NumberedFrame(uint32_t n) {
  std::vector<uint8_t> f(kFrameBytes);
  for (uint32_t i = 0; i < kFrameBytes / 2; ++i) {
    uint16_t v = static_cast<uint16_t>(n * 1000 + i / 2);
    f[2 * i] = static_cast<uint8_t>(v);
    f[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return f;
}

class PlaybackTest : public ::testing::Test {
protected:
  void SetUp() override {
    PLAYPCM_Close();
    testclock::UseRealTime(false);
    testclock::Set(1000);
    Output("null");
  }
  void TearDown() override {
    PLAYPCM_Close();
    testclock::UseRealTime(false);
  }
  static void Output(const char *value) { setenv(PLAYPCM_OUTPUT_VARIABLE, value, 1); }
  static int32_t Add(uint32_t n) {
    auto f = NumberedFrame(n);
    return PLAYPCM_AddBuffer(f.data());
  }
};

#endif

/*
 * monitor_fixture.h - a monitor set up over the fake playback library, and
 * numbered frames whose content tells them apart.
 */
#ifndef QUINDEL_TESTS_MONITOR_MONITOR_FIXTURE_H
#define QUINDEL_TESTS_MONITOR_MONITOR_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "fakes/fake_calls.h"
#include "fakes/fake_playback.h"
#include "monitor/monitor_platform.h"
#include "pipeline/monitor.h"
#include "quindel.h"
#include "state/capture_state.h"

/* Frame n of a capture: n in its first four bytes, then a pattern of n. */
inline std::array<uint8_t, kPcmFrameBytes> NumberedFrame(uint32_t n) {
  std::array<uint8_t, kPcmFrameBytes> f;
  for (int i = 0; i < kPcmFrameBytes; ++i)
    f[i] = static_cast<uint8_t>(n * 31u + static_cast<uint32_t>(i) * 7u);
  std::memcpy(f.data(), &n, 4);
  return f;
}

class MonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    CloseMonitor(); // whatever an earlier test left set up
    fakes::Reset();
    testplat::Reset();
    gSettings = AudioSettings{};
    ResetMonitorForCapture();
    gState._bMonitorAllowed = 1; // as from Open to Close: the host may set it up
  }
  void TearDown() override { CloseMonitor(); }

  /* Open with PlayPCM 1 and the method, then a capture's start. */
  void Open(uint32_t method) {
    gSettings.PlayPCMMethod = method;
    ASSERT_EQ(OpenMonitor(), 0);
    StartCapture();
  }
  void StartCapture() {
    ResetMonitorForCapture();
    fakes::Reset();
  }

  /* Records frames first..last (numbered), one tick per frame. */
  void Record(uint32_t first, uint32_t last) {
    for (uint32_t n = first; n <= last; ++n) {
      auto f = NumberedFrame(n);
      MonitorRecordFrame(f.data());
      testplat::AdvanceTick(26);
    }
  }

  /* The numbers of the frames handed over, each checked against its
   * content: a frame handed over from a block that was not its own fails. */
  static std::vector<uint32_t> Played() {
    std::vector<uint32_t> tags;
    for (const auto &p : fakes::PlayedFrames()) {
      EXPECT_EQ(p.hash, fakes::FrameHash(NumberedFrame(p.tag).data())) << "frame " << p.tag;
      tags.push_back(p.tag);
    }
    return tags;
  }

  static std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> v;
    for (uint32_t n = first; n <= last; ++n)
      v.push_back(n);
    return v;
  }
};

#endif

/*
 * monitor_sim_test.cpp - the monitor in whole recordings on the simulated
 * clock, with the real playback library: a two-hour recording whose lag
 * checks all find playback in step (past the 81 minutes after which a
 * 32-bit product of the milliseconds and 441 would overflow), and a tone
 * recording whose WAV file holds the tone, each frame handed over as many
 * frames after its capture as the ring holds.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "monitor_sim/lean_outside.h"
#include "monitor_sim/monitor_capture.h"

namespace {

constexpr uint32_t kFrameBytes = 4608;
constexpr size_t kRingFrames = 35; // StartPlayPCM at the start: the pre-roll fills the ring

/* Flush then direct play: the store goes over at once, so the output always
 * holds some 35 frames ahead of the clock, and every lag check measures the
 * clock's arithmetic alone. (Ring replay hands each frame over only when
 * its buffer arrives, and the playback position counts only audio handed
 * over, so there the output is short of frames at the moment of a check.) */
TEST(MonitorSimTest, TwoHoursOfPlaybackStayInStep) {
  setenv("QUINDEL_PLAYBACK", "null", 1);
  lean::Reset(false);
  MonitorCapture c;
  c.playPcmMethod = 0;
  c.sim.ppm = 50; // the drift controller keeps the frames in step with the clock
  c.sim.granularityMs = 15.625;
  c.sim.jitterMs = 5;
  c.seconds = 2 * 3600;
  MonitorCaptureResult r = RunMonitorCapture(c);
  ASSERT_EQ(r.openResult, 0);
  ASSERT_EQ(r.startResult, 0);
  ASSERT_TRUE(r.stopped);
  EXPECT_GE(lean::PositionQueries(), 470u); // a lag check every 29 buffers (15.2 s)
  EXPECT_EQ(r.skippedFrames, 0);
  EXPECT_EQ(r.lagFlag, 0);
  EXPECT_EQ(lean::HandedCount() + 1, lean::EncodedCount()) << "all but the first direct frame";
}

class MonitorToneTest : public ::testing::Test {
protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "monitor_sim_tone_" + std::to_string(getpid()) + ".wav";
    std::remove(path_.c_str());
    setenv("QUINDEL_PLAYBACK", ("wav:" + path_).c_str(), 1);
    lean::Reset();
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::vector<uint8_t> WavData() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<uint8_t> all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return all.size() < 44 ? std::vector<uint8_t>{}
                           : std::vector<uint8_t>(all.begin() + 44, all.end());
  }
  std::string path_;
};

int16_t ToneSample(uint32_t i) {
  return static_cast<int16_t>(
      std::lround(8000.0 * std::sin(2 * std::acos(-1.0) * 440 * i / 44100)));
}

TEST_F(MonitorToneTest, WavFileHoldsTheToneDelayedByTheRing) {
  MonitorCapture c;
  c.sim.toneHz = 440;
  c.adjustAudio = 0; // no sample inserted or dropped: the tone stays a pure sine
  c.seconds = 10;
  MonitorCaptureResult r = RunMonitorCapture(c);
  ASSERT_EQ(r.startResult, 0);
  ASSERT_TRUE(r.stopped);

  // Every frame was handed over when the 35 after it had been captured.
  std::vector<uint64_t> encoded = lean::Encoded();
  std::vector<lean::Handed> handed = lean::HandedOver();
  ASSERT_GT(encoded.size(), 300u);
  ASSERT_EQ(handed.size() + kRingFrames, encoded.size());
  for (size_t k = 0; k < handed.size(); ++k) {
    ASSERT_EQ(handed[k].hash, encoded[k]) << "handed frame " << k;
    ASSERT_EQ(handed[k].encodedBefore, k + 1 + kRingFrames) << "handed frame " << k;
  }

  // The file holds those frames, in order: the sine without a break.
  std::vector<uint8_t> data = WavData();
  ASSERT_EQ(data.size(), handed.size() * kFrameBytes);
  for (size_t k = 0; k < handed.size(); ++k)
    ASSERT_EQ(lean::FrameHash(data.data() + k * kFrameBytes, kFrameBytes), handed[k].hash);
  auto sample = [&](size_t j, int channel) {
    return static_cast<int16_t>(data[4 * j + 2 * channel] | data[4 * j + 2 * channel + 1] << 8);
  };
  uint32_t phase = 0;
  while (phase < 44100 &&
         !(sample(0, 0) == ToneSample(phase) && sample(1, 0) == ToneSample(phase + 1) &&
           sample(2, 0) == ToneSample(phase + 2)))
    ++phase;
  ASSERT_LT(phase, 44100u) << "the file does not start on the tone";
  for (size_t j = 0; j < data.size() / 4; ++j)
    for (int channel = 0; channel < 2; ++channel)
      ASSERT_EQ(sample(j, channel), ToneSample(static_cast<uint32_t>((j + phase) % 44100)))
          << "sample frame " << j;
}

} // namespace

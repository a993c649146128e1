// The playback library's waveOut output under Wine, playing into the
// PulseAudio daemon of the tests (its null sink): the device opens, its
// position follows what it has played, stops while paused, runs on with
// silence when the queue is empty, and Reset and Close come back at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extern/playback.h"
#include "playpcm.h"

namespace {

constexpr uint32_t kFrameSamples = 1152;
constexpr uint32_t kFrameBytes = kFrameSamples * 4;
constexpr double kFramesPerMs = 44.1;

std::vector<uint8_t> ToneFrame(uint32_t index) {
  std::vector<uint8_t> frame(kFrameBytes);
  for (uint32_t i = 0; i < kFrameSamples; ++i) {
    const double t = (index * kFrameSamples + i) / 44100.0;
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * t));
    for (int c = 0; c < 2; ++c) {
      frame[4 * i + 2 * c] = static_cast<uint8_t>(v);
      frame[4 * i + 2 * c + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
  }
  return frame;
}

double PositionMs() {
  return PLAYPCM_GetPosition() / kFramesPerMs;
}

TEST(WaveOutPlayback, PositionFollowsTheDevicePausesAndRunsOnWithSilence) {
  _putenv("QUINDEL_PLAYBACK=waveout");
  ASSERT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_OK) << "the default waveOut device opens";
  for (uint32_t i = 0; i < 40; ++i) // 1045 ms of a tone
    ASSERT_EQ(PLAYPCM_AddBuffer(ToneFrame(i).data()), PLAYPCM_OK);
  const DWORD start = GetTickCount();

  Sleep(700);
  const double played = PositionMs();
  const double elapsed = GetTickCount() - start;
  EXPECT_GT(played, 300.0) << "the device plays";
  EXPECT_LE(played, elapsed + 30.0) << "never ahead of the tick clock";

  ASSERT_EQ(PLAYPCM_Pause(), PLAYPCM_OK);
  const double atPause = PositionMs();
  Sleep(300);
  EXPECT_LT(PositionMs() - atPause, 60.0) << "paused";

  ASSERT_EQ(PLAYPCM_Restart(), PLAYPCM_OK);
  Sleep(1200); // the queue runs dry after about 350 ms
  EXPECT_GT(PositionMs(), atPause + 800.0) << "the device runs on with silence";

  ASSERT_EQ(PLAYPCM_Reset(), PLAYPCM_OK);
  EXPECT_EQ(PLAYPCM_GetPosition(), 0u);
  ASSERT_EQ(PLAYPCM_AddBuffer(ToneFrame(0).data()), PLAYPCM_OK);
  Sleep(300);
  const double afterReset = PositionMs();
  EXPECT_GT(afterReset, 50.0) << "plays again after a reset";
  EXPECT_LT(afterReset, 330.0) << "counted from the reset";

  const DWORD closing = GetTickCount();
  EXPECT_EQ(PLAYPCM_Close(), PLAYPCM_OK);
  EXPECT_LT(GetTickCount() - closing, 1000u);
}

TEST(WaveOutPlayback, AnUnknownDeviceFallsBackToNull) {
  _putenv("QUINDEL_PLAYBACK=waveout:77");
  EXPECT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_ERR_OUTPUT);
  EXPECT_EQ(PLAYPCM_AddBuffer(ToneFrame(0).data()), PLAYPCM_OK);
  EXPECT_EQ(PLAYPCM_Close(), PLAYPCM_OK);
  _putenv("QUINDEL_PLAYBACK=waveout:first");
  EXPECT_EQ(PLAYPCM_Init(kFrameBytes, 500), PLAYPCM_ERR_OUTPUT);
  EXPECT_EQ(PLAYPCM_Close(), PLAYPCM_OK);
}

} // namespace

/*
 * playback_alsa_test.cpp - the ALSA output plays on real time: its position
 * advances with the device, never ahead of the tick clock, and holds still
 * while paused. Skipped where no ALSA device opens (set
 * QUINDEL_TEST_ALSA_DEVICE to choose one other than "default").
 */
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "playback/playback_fixture.h"

namespace {

std::vector<uint8_t> ToneFrame(uint32_t n) {
  std::vector<uint8_t> f(kFrameBytes);
  for (uint32_t i = 0; i < kFrameSamples; ++i) {
    double t = (n * kFrameSamples + i) / 44100.0;
    auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
    for (int c = 0; c < 2; ++c) {
      f[4 * i + 2 * c] = static_cast<uint8_t>(v);
      f[4 * i + 2 * c + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
  }
  return f;
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST_F(PlaybackTest, AlsaOutputPlaysInStepWithTheClock) {
  const char *device = std::getenv("QUINDEL_TEST_ALSA_DEVICE");
  Output(("alsa:" + std::string(device ? device : "default")).c_str());
  testclock::UseRealTime(true);
  if (PLAYPCM_Init(kFrameBytes, 500) != PLAYPCM_OK)
    GTEST_SKIP() << "no ALSA device opens here";

  uint32_t start = PlatGetTickCount();
  for (uint32_t n = 0; n < 100; ++n) { // 2.6 s of a tone
    auto f = ToneFrame(n);
    ASSERT_EQ(PLAYPCM_AddBuffer(f.data()), PLAYPCM_OK);
  }
  uint32_t position = 0;
  for (int waited = 0; waited < 8000 && position < 44100; waited += 20) {
    SleepMs(20);
    position = PLAYPCM_GetPosition();
    uint64_t clock = static_cast<uint64_t>(PlatGetTickCount() - start) * 441 / 10;
    ASSERT_LE(position, clock) << "ahead of the tick clock";
  }
  ASSERT_GE(position, 44100u) << "the device played less than a second in 8 s";

  ASSERT_EQ(PLAYPCM_Pause(), PLAYPCM_OK);
  SleepMs(150); // the device stops within a period
  uint32_t paused = PLAYPCM_GetPosition();
  SleepMs(300);
  EXPECT_EQ(PLAYPCM_GetPosition(), paused);
  ASSERT_EQ(PLAYPCM_Restart(), PLAYPCM_OK);
  SleepMs(300);
  EXPECT_GT(PLAYPCM_GetPosition(), paused);
  EXPECT_EQ(PLAYPCM_Close(), PLAYPCM_OK);
}

} // namespace

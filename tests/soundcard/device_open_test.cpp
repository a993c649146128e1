/*
 * device_open_test.cpp - the callback's sleep when the device opens: the
 * setting SoundSleep, bounded.
 *
 * Every sleep of this executable passes through a link-time wrap of the
 * platform call (CMakeLists.txt); while a case watches, the longest sleep
 * asked for is kept and none is slept.
 */
#include <atomic>

#include "platform/platform.h"
#include "soundcard/soundcard_fixture.h"

namespace {
std::atomic<bool> gSleepWatch{false};
std::atomic<uint32_t> gLongestSleep{0};
} // namespace

extern "C" void __real_PlatSleep(uint32_t ms);
extern "C" void __wrap_PlatSleep(uint32_t ms) {
  if (gSleepWatch.load()) {
    uint32_t seen = gLongestSleep.load();
    while (ms > seen && !gLongestSleep.compare_exchange_weak(seen, ms)) {
    }
    ms = 0; // what was asked for is all this test needs
  }
  __real_PlatSleep(ms);
}

namespace {

/* The device open sleeps SoundSleep milliseconds, never more than the
 * bound: a settings value of 0xFFFFFFFF would otherwise hold StartCapture
 * for 49 days. */
TEST(DeviceOpen, SleepsTheSettingUpToItsBound) {
  const struct {
    uint32_t setting;
    uint32_t slept;
  } cases[] = {{0, 0},
               {10, 10},
               {kMaxSoundSleepMs, kMaxSoundSleepMs},
               {kMaxSoundSleepMs + 1, kMaxSoundSleepMs},
               {0xFFFFFFFFu, kMaxSoundSleepMs}};
  const uint32_t saved = gSettings.SoundSleep;
  for (const auto &c : cases) {
    gSettings.SoundSleep = c.setting;
    gLongestSleep = 0;
    gSleepWatch = true;
    PCMREC_WaveInProc(nullptr, PLAT_WIM_OPEN, 0, 0, 0);
    gSleepWatch = false;
    EXPECT_EQ(gLongestSleep.load(), c.slept) << c.setting;
  }
  gSettings.SoundSleep = saved;
}

} // namespace

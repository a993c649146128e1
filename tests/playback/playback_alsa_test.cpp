/*
 * playback_alsa_test.cpp - the ALSA output plays on real time: its position
 * advances with the device, never ahead of the tick clock, and holds still
 * while paused; and what it plays is heard. Skipped where no ALSA device
 * opens (set QUINDEL_TEST_ALSA_DEVICE to choose one other than "default").
 * Run by ctest, the device is a PulseAudio daemon's null sink, whose
 * folders QUINDEL_PULSE_DIR names, and the default capture device is that
 * sink's monitor, where the test listens.
 */
#include <alsa/asoundlib.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "playback/playback_fixture.h"

/* The PulseAudio client behind ALSA's "default" runs threads that the
 * thread sanitizer does not see into. */
extern "C" const char *__tsan_default_suppressions() {
  return "race:libpulse.so\nrace:libpulsecommon\nrace:libasound_module_pcm_pulse.so\n";
}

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

/* Points the PulseAudio client at the fixture's daemon, before ALSA reads
 * its configuration (whose "default" is PulseAudio only while a daemon
 * answers). */
void UseFixtureDaemon() {
  const char *pulse = std::getenv("QUINDEL_PULSE_DIR");
  if (!pulse)
    return;
  const std::string root = pulse;
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + root + "/run/pulse/native").c_str(), 1);
}

TEST_F(PlaybackTest, AlsaOutputPlaysInStepWithTheClock) {
  UseFixtureDaemon();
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

/* Records seconds of stereo 16-bit PCM at 44100 Hz from ALSA's default
 * capture device: the left channel, or nothing when it does not open. */
std::vector<int16_t> RecordLeft(double seconds) {
  std::vector<int16_t> left;
  snd_pcm_t *pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, 0) < 0)
    return left;
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 1,
                         100000) == 0) {
    std::vector<int16_t> chunk(2 * 1024);
    while (left.size() < seconds * 44100) {
      snd_pcm_sframes_t n = snd_pcm_readi(pcm, chunk.data(), 1024);
      if (n < 0 && snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0)
        break;
      for (snd_pcm_sframes_t i = 0; i < n; ++i)
        left.push_back(chunk[2 * i]);
    }
  }
  snd_pcm_close(pcm);
  return left;
}

double Goertzel(const int16_t *x, size_t n, double hz) {
  const double c = 2 * std::cos(2 * M_PI * hz / 44100);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    double s0 = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / n;
}

TEST_F(PlaybackTest, AlsaOutputIsHeardOnTheDevice) {
  if (!std::getenv("QUINDEL_PULSE_DIR"))
    GTEST_SKIP() << "listens on the fixture's PulseAudio monitor: run through ctest";
  UseFixtureDaemon();
  Output("alsa:default");
  testclock::UseRealTime(true);
  std::vector<int16_t> heard;
  std::thread recorder([&] { heard = RecordLeft(1.5); });
  SleepMs(200); // the recorder is listening
  if (PLAYPCM_Init(kFrameBytes, 500) != PLAYPCM_OK) {
    recorder.join();
    GTEST_SKIP() << "no ALSA device opens here";
  }
  // 5.2 s of a 440 Hz tone, so that it still plays when the recording
  // begins (PulseAudio starts both streams a second or two late).
  for (uint32_t n = 0; n < 200; ++n) {
    auto f = ToneFrame(n);
    ASSERT_EQ(PLAYPCM_AddBuffer(f.data()), PLAYPCM_OK);
  }
  recorder.join();
  EXPECT_EQ(PLAYPCM_Close(), PLAYPCM_OK);

  // The loudest tenth of a second is the tone: amplitude 8000, 440 Hz.
  ASSERT_GE(heard.size(), 22050u);
  size_t loudest = 0;
  double loudestPower = -1;
  for (size_t at = 0; at + 4410 <= heard.size(); at += 2205) {
    double power = 0;
    for (size_t i = at; i < at + 4410; ++i)
      power += static_cast<double>(heard[i]) * heard[i];
    if (power > loudestPower) {
      loudestPower = power;
      loudest = at;
    }
  }
  double rms = std::sqrt(loudestPower / 4410);
  EXPECT_NEAR(rms, 8000 / std::sqrt(2.0), 600);
  const int16_t *window = heard.data() + loudest;
  EXPECT_GT(Goertzel(window, 4410, 440), 20 * Goertzel(window, 4410, 1000));
}

} // namespace

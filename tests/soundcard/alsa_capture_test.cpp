/*
 * alsa_capture_test.cpp - whole captures from ALSA's default device, which
 * the test fixture makes a real capture device paced at real time: a
 * PulseAudio daemon of our own (tests/support/pulse_daemon.sh). The tests skip when the
 * daemon could not start.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "encoder/mp2_check.h"
#include "soundcard/capture_run.h"

/* The PulseAudio client libraries that ALSA's pulse plugin loads are not
 * built for the thread sanitizer, which then misreads their own locking
 * (a mutex it never saw made): their reports are not about this code. */
extern "C" const char *__tsan_default_suppressions() {
  return "race:libpulsecommon\n"
         "race:libpulse.so\n"
         "race:libasound_module_pcm_pulse\n";
}

namespace {

class AlsaCapture : public ::testing::Test {
protected:
  void SetUp() override {
    const char *pulse = std::getenv("QUINDEL_PULSE_DIR");
    if (pulse == nullptr)
      GTEST_SKIP() << "QUINDEL_PULSE_DIR is not set: run through ctest, whose fixture starts "
                      "PulseAudio (tests/support/pulse_daemon.sh)";
    if (!std::filesystem::exists(std::filesystem::path(pulse) / "ready")) {
      std::ifstream why(std::filesystem::path(pulse) / "unavailable");
      GTEST_SKIP() << "PulseAudio could not start: "
                   << std::string(std::istreambuf_iterator<char>(why), {});
    }
    // The daemon's folders, before ALSA reads its configuration (whose
    // "default" is PulseAudio only while a daemon answers).
    const std::string root = pulse;
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + root + "/run/pulse/native").c_str(), 1);
    setenv("QUINDEL_WAVEIN", "alsa:default", 1);
    setenv("QUINDEL_PLAYBACK", "null", 1);
    unsetenv("PULSE_SOURCE");
    dir_ = (std::filesystem::temp_directory_path() /
            ("quindel_alsa_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
  }
  void TearDown() override {
    if (!dir_.empty())
      std::filesystem::remove_all(dir_);
  }

  std::string dir_;
};

TEST_F(AlsaCapture, TheDefaultDeviceGivesTheFramesTheTimeGives) {
  capture::Result r = capture::Run(dir_, {0, 3000});
  ASSERT_EQ(r.startResult, 0);
  EXPECT_TRUE(r.eventSet);
  EXPECT_EQ(r.status, 0);
  // All that was recorded up to the stop; a server slow to start (up to
  // 2.5 s here) holds back the beginning, which the multiplexer's stream
  // covers with silence.
  const size_t frames = capture::CountFrames(r.dump);
  const double due = r.recordedMs * 44.1 / 1152;
  EXPECT_GE(static_cast<double>(frames), due - 2500 * 44.1 / 1152 - 2) << r.recordedMs << " ms";
  // Up to the stop: a loaded machine may let the device record a little
  // longer than the time measured before the stop was asked for.
  EXPECT_LE(static_cast<double>(frames), due + 12) << r.recordedMs << " ms";
  const double mux = static_cast<double>(capture::CountFrames(r.mux));
  EXPECT_GE(mux, due - 4) << r.recordedMs << " ms";
  EXPECT_LE(mux, due + 12) << r.recordedMs << " ms";
  mp2::Decoded d = mp2::Decode(r.dump);
  ASSERT_TRUE(d.ok);
  EXPECT_GE(d.SampleFrames(), (frames - 1) * 1152);
  // The multiplexer: the same frames after any silent frames for lost time.
  ASSERT_GE(r.mux.size(), r.dump.size());
  EXPECT_TRUE(std::equal(r.dump.begin(), r.dump.end(), r.mux.end() - r.dump.size()));
}

TEST_F(AlsaCapture, ASineSourceDecodesToTheSine) {
  setenv("PULSE_SOURCE", "quindel_sine", 1);
  capture::Result r = capture::Run(dir_, {0, 4000});
  unsetenv("PULSE_SOURCE");
  ASSERT_EQ(r.startResult, 0);
  mp2::Decoded d = mp2::Decode(r.dump);
  ASSERT_TRUE(d.ok);
  ASSERT_GT(d.SampleFrames(), 2u * 44100);
  // Judge the last second.
  const size_t end = d.SampleFrames() - 4410;
  EXPECT_NEAR(capture::CrossingsPerSecond(d.pcm, end - 44100, end), 880.0, 8.0);
}

} // namespace

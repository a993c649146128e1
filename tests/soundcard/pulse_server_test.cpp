/*
 * pulse_server_test.cpp - quindel-capture against a real sound server: a
 * PulseAudio daemon of the test's own (tests/support/pulse_daemon.sh, kind
 * "tone": a 440 Hz sine played into a null sink, whose monitor is the
 * default source, at real time). Each test starts its daemon in a scratch
 * folder and ends it; the tests skip when no daemon can start. ffmpeg
 * judges the files.
 *
 *  - the server ended mid-capture (pactl exit, as a crash ends it for its
 *    clients): ERR_DEVICE_LOST, exit 1, the device named, the audio before
 *    the end kept; through the native source and through ALSA's plugin;
 *  - a 2-second capture holds at least 1.95 s of audio;
 *  - the native source decodes to the tone; a source that does not exist is
 *    one line;
 *  - the unpaced device (ALSA's null) ends with ERR_DEVICE_CLOCK and says
 *    the rate it delivered at;
 *  - without libpulse (tests/support/no_libraries.c), a "pulse" device is
 *    one line, the default device is ALSA's, the list has no sources.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/host_test_support.h"

namespace {

/* The 16-bit mono samples ffmpeg decodes a file to (empty on failure). */
std::vector<int16_t> DecodeWithFfmpeg(const std::string &path) {
  const std::string raw = path + ".s16";
  const std::string command =
      "ffmpeg -v error -y -i '" + path + "' -f s16le -ac 1 -ar 44100 '" + raw + "'";
  std::vector<int16_t> samples;
  if (std::system(command.c_str()) != 0)
    return samples;
  const std::string bytes = ReadFile(raw);
  samples.resize(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

/* Sign changes per second over [from, to) samples. */
double CrossingsPerSecond(const std::vector<int16_t> &s, size_t from, size_t to) {
  size_t crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    crossings += (s[i - 1] < 0) != (s[i] < 0);
  return crossings * 44100.0 / static_cast<double>(to - from);
}

class PulseServer : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = ScratchDir(std::string("pulse-") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    server_ = dir_ + "/server";
    Daemon("start");
    if (!std::filesystem::exists(server_ + "/ready"))
      GTEST_SKIP() << "PulseAudio could not start: " << ReadFile(server_ + "/unavailable");
    setenv("HOME", (server_ + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (server_ + "/run").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + server_ + "/run/pulse/native").c_str(), 1);
    unsetenv("PULSE_SOURCE");
    unsetenv("QUINDEL_WAVEIN");
  }
  void TearDown() override {
    if (!server_.empty())
      Daemon("stop");
  }

  void Daemon(const char *what) {
    const std::string command =
        std::string(QUINDEL_PULSE_DAEMON) + " " + what + " '" + server_ + "' tone >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  /* Ends the server as a crash would for its clients. */
  void EndServer() { ASSERT_EQ(std::system("pactl exit >/dev/null 2>&1"), 0); }

  std::string dir_, server_;
};

struct LostCase {
  const char *name;
  const char *device;
};

class ServerEnded : public PulseServer, public ::testing::WithParamInterface<LostCase> {};

TEST_P(ServerEnded, EndsTheCaptureWithTheDeviceLost) {
  const std::string out = dir_ + "/lost.json", err = dir_ + "/lost.err";
  const std::string stream = dir_ + "/lost.mp2";
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = SpawnCommand({QUINDEL_CAPTURE, "--device", GetParam().device, "--seconds", "12",
                                  "-o", stream, "--json", "-q"},
                                 out, err);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EndServer();
  const int exitCode = WaitCommand(pid, 30000);
  const double tookS =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const std::string json = ReadFile(out);
  EXPECT_EQ(exitCode, 1) << ReadFile(err);
  EXPECT_EQ(JsonNumber(json, "status").value_or(-1), 65) << json;
  EXPECT_NE(ReadFile(err).find(std::string("the sound card ") + GetParam().device +
                               " stopped delivering"),
            std::string::npos)
      << ReadFile(err);
  EXPECT_LT(tookS, 11.0) << "the capture ends with the server, not at its length";
  // What came before the end is in the file, and the stream ends with it.
  const double held = JsonNumber(json, "stream_seconds").value_or(0);
  EXPECT_GT(held, 3.0) << json;
  EXPECT_NEAR(held, JsonNumber(json, "seconds").value_or(0), 0.6) << json;
  EXPECT_GT(DecodeWithFfmpeg(stream).size(), 3u * 44100);
}

INSTANTIATE_TEST_SUITE_P(Devices, ServerEnded,
                         ::testing::Values(LostCase{"Native", "pulse"},
                                           LostCase{"AlsaPlugin", "alsa:default"}),
                         [](const auto &info) { return std::string(info.param.name); });

/* The stop hands on the buffers still completed and the one being filled:
 * 2 s asked for, at least 1.95 s in the stream, the start-up stall of the
 * server covered. */
TEST_F(PulseServer, ATwoSecondCaptureHoldsTwoSeconds) {
  for (const char *device : {"pulse", "alsa:default"}) {
    const std::string stream = dir_ + "/two.mp2";
    const CommandResult r = RunCommand(
        {QUINDEL_CAPTURE, "--device", device, "--seconds", "2", "-o", stream, "--json", "-q"});
    ASSERT_EQ(r.exitCode, 0) << device << ": " << r.err;
    EXPECT_GE(JsonNumber(r.out, "stream_seconds").value_or(0), 1.95) << device << ": " << r.out;
    EXPECT_GE(DecodeWithFfmpeg(stream).size(), static_cast<size_t>(1.95 * 44100)) << device;
  }
}

TEST_F(PulseServer, TheNativeSourceDecodesToTheTone) {
  const std::string stream = dir_ + "/tone.mp2";
  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--device", "pulse:quindel_tone.monitor",
                                      "--seconds", "4", "-o", stream, "--json", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<int16_t> pcm = DecodeWithFfmpeg(stream);
  ASSERT_GT(pcm.size(), 3u * 44100);
  const size_t end = pcm.size() - 4410; // the last second, short of the end
  EXPECT_NEAR(CrossingsPerSecond(pcm, end - 44100, end), 880.0, 8.0);
}

/* Without --device (and QUINDEL_WAVEIN), a running server's default source:
 * here the tone's monitor. */
TEST_F(PulseServer, TheDefaultDeviceIsTheServersDefaultSource) {
  const std::string stream = dir_ + "/default.mp2";
  const CommandResult r =
      RunCommand({QUINDEL_CAPTURE, "--seconds", "3", "-o", stream, "--json", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"device\":\"pulse\""), std::string::npos) << r.out;
  const std::vector<int16_t> pcm = DecodeWithFfmpeg(stream);
  ASSERT_GT(pcm.size(), 2u * 44100);
  const size_t end = pcm.size() - 4410;
  EXPECT_NEAR(CrossingsPerSecond(pcm, end - 44100, end), 880.0, 8.0);
}

TEST_F(PulseServer, ASourceThatDoesNotExistIsOneLine) {
  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--device", "pulse:quindel_nothing",
                                      "--seconds", "2", "-o", dir_ + "/none.mp2", "-q"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no PulseAudio source \"quindel_nothing\""), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/none.mp2"));
}

/* --list-devices names the server's sources with their descriptions. */
TEST_F(PulseServer, TheDeviceListNamesTheSources) {
  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--list-devices"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("pulse:quindel_tone.monitor  Monitor of"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pulse  the default source (quindel_tone.monitor)"), std::string::npos)
      << r.out;
}

/* The command on a machine without libpulse, the server running: what
 * needs libpulse fails in one line, the rest goes through ALSA (whose pulse
 * plugin links libpulse itself and still loads it). */
TEST_F(PulseServer, WithoutLibpulseAPulseDeviceFailsAndTheDefaultIsAlsas) {
  std::string asan = "verify_asan_link_order=0"; // the module comes before the runtime
  if (const char *options = std::getenv("ASAN_OPTIONS"))
    asan = std::string(options) + ":" + asan;
  const std::vector<std::string> env = {"/usr/bin/env",
                                        std::string("LD_PRELOAD=") + QUINDEL_NO_LIBRARIES,
                                        "QUINDEL_NO_LIBRARIES=libpulse", "ASAN_OPTIONS=" + asan};
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char *said;    // in standard error (or output, for the list)
    const char *notSaid; // nowhere
  };
  const std::string stream = dir_ + "/nolib.mp2";
  for (const Case &c : {
           Case{{"--device", "pulse", "--seconds", "2", "-o", stream, "-q"},
                1,
                "wavein: PulseAudio cannot be used without its client library: "
                "libpulse-not-installed.so: cannot open shared object file",
                nullptr},
           Case{{"--device", "pulse:quindel_tone.monitor", "--seconds", "2", "-o", stream, "-q"},
                1,
                "PulseAudio cannot be used without its client library",
                nullptr},
           Case{{"--seconds", "2", "-o", stream, "--json", "-q"},
                0,
                "\"device\":\"alsa:default\"",
                "PulseAudio"},
           Case{{"--list-devices"}, 0, "capture (--device):", "pulse:quindel_tone.monitor"},
       }) {
    std::vector<std::string> argv = env;
    argv.push_back(QUINDEL_CAPTURE);
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::filesystem::remove(stream);
    const CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(c.said), std::string::npos) << all;
    if (c.notSaid != nullptr) {
      EXPECT_EQ(all.find(c.notSaid), std::string::npos) << all;
    }
    if (c.exitCode != 0) { // one line, and no file
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
      EXPECT_FALSE(std::filesystem::exists(stream));
    } else if (c.args[0] != "--list-devices") {
      EXPECT_GE(DecodeWithFfmpeg(stream).size(), 44100u) << "the tone, through ALSA's plugin";
    }
  }
}

/* A device that delivers as fast as it is read: the capture ends within the
 * first drift period, with the rate it delivered at. */
TEST(UnpacedDevice, EndsWithTheClockFailureAndItsRate) {
  const std::string dir = ScratchDir("pulse-unpaced");
  const auto begin = std::chrono::steady_clock::now();
  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--device", "alsa:null", "--seconds", "20",
                                      "-o", dir + "/null.mp2", "--json", "-q"});
  const double tookS =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(JsonNumber(r.out, "status").value_or(-1), 66) << r.out;
  EXPECT_NE(r.err.find("the sound card alsa:null delivered about "), std::string::npos) << r.err;
  EXPECT_LT(tookS, 20.0) << "it ends long before the length asked for";
  // One drift period's 29 buffers, and at most the 20 the device filled
  // meanwhile, not a stream of a thousand seconds.
  EXPECT_LE(JsonNumber(r.out, "stream_seconds").value_or(1e9), 49 * 23040 / 44100.0 + 0.1) << r.out;
}

} // namespace

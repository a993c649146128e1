/*
 * host_loads_test.cpp - what a host of the library and an audio-only run
 * of the command load: their own libraries, libtwolame and libasound, and
 * none of libavformat, libavcodec, libx264 or the rest behind them, which
 * come only with a container (the multiplexer's container module) or the
 * command's camera and PNG report (its modules); nor libpulse and the
 * thirty libraries behind it, which come only with a PulseAudio device,
 * the default device (resolved through the server) or the device list. The
 * loader's own report (LD_DEBUG=files) tells what a run maps; a run that
 * names a container or a "pulse" device shows the report does see what it
 * loads.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "host/host_test_support.h"

namespace {

/* The libraries a file needs, by name, as ldd lists them. */
std::set<std::string> Needed(const std::string &file) {
  std::set<std::string> names;
  FILE *p = popen(("ldd " + file).c_str(), "r");
  if (!p)
    return names;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    const size_t slash = name.rfind('/');
    names.insert(slash == std::string::npos ? name : name.substr(slash + 1));
  }
  pclose(p);
  return names;
}

bool Outside(const std::string &name, const std::set<std::string> &prefixes) {
  for (const std::string &p : prefixes)
    if (name.rfind(p, 0) == 0)
      return false;
  return true;
}

/* The shared objects the loader maps during the command's run; *by, when
 * asked, maps each of them to what brought it ("needed by X" or
 * "dynamically loaded by X", as the loader says). */
std::set<std::string> LoadedByRun(const std::vector<std::string> &args, int *exitCode,
                                  const std::vector<std::string> &env = {"/usr/bin/env"},
                                  std::map<std::string, std::string> *by = nullptr) {
  std::vector<std::string> argv = env;
  argv.insert(argv.end(), {"LD_DEBUG=files", QUINDEL_CAPTURE});
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult r = RunCommand(argv);
  *exitCode = r.exitCode;
  std::set<std::string> loaded;
  std::istringstream err(r.err);
  std::string line;
  while (std::getline(err, line)) {
    const size_t at = line.find("file=");
    const size_t end = line.find(" [", at);
    if (by != nullptr && at != std::string::npos && end != std::string::npos) {
      const size_t semicolon = line.find(";  ", end);
      std::string name = line.substr(at + 5, end - at - 5);
      name = name.substr(name.rfind('/') + 1);
      if (semicolon != std::string::npos && line.find("generating link map") == std::string::npos)
        (*by)[name] = line.substr(semicolon + 3);
    }
    if (at == std::string::npos || end == std::string::npos ||
        line.find("generating link map") == std::string::npos)
      continue;
    std::string path = line.substr(at + 5, end - at - 5);
    const size_t slash = path.rfind('/');
    loaded.insert(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return loaded;
}

int CountStartingWith(const std::set<std::string> &names, const std::string &prefix) {
  int n = 0;
  for (const std::string &name : names)
    n += name.rfind(prefix, 0) == 0;
  return n;
}

// The C and C++ runtimes, and the sanitizers' in their builds.
const std::set<std::string> kSystem = {"linux-vdso", "ld-linux", "libc.so",  "libm.so", "libstdc++",
                                       "libgcc_s",   "libasan",  "libubsan", "libtsan"};

TEST(WhatIsLoaded, AHostOfTheLibraryNeedsItsOwnLibrariesTwolameAndAsoundAlone) {
  std::set<std::string> allowed = kSystem;
  allowed.insert({"libquindel", "libtwolame", "libasound"});
  const std::set<std::string> needed = Needed(QUINDEL_LIBRARY);
  ASSERT_GT(CountStartingWith(needed, "libquindel_mux"), 0) << "ldd answered";
  for (const std::string &name : needed)
    EXPECT_FALSE(Outside(name, allowed)) << name;
}

/* The command needs no more than the library for its sound: libpulse is
 * not among the libraries it names (it loads it when a run uses it). */
TEST(WhatIsLoaded, TheCommandDoesNotNeedLibpulse) {
  const std::set<std::string> needed = Needed(QUINDEL_CAPTURE);
  ASSERT_GT(CountStartingWith(needed, "libquindel"), 0) << "ldd answered";
  EXPECT_EQ(CountStartingWith(needed, "libpulse"), 0);
}

/* Which devices map libpulse: the sources that are not PulseAudio's do
 * not; a "pulse" device, the default device and the device list do, with
 * or without a server to answer (none runs here, so "pulse" fails to
 * open, having loaded it). An ALSA device maps it only where ALSA's own
 * configuration does: the system's pulse configuration hook
 * (libasound_module_conf_pulse.so) loads it as ALSA reads its setup, for
 * every ALSA program. */
TEST(WhatIsLoaded, OnlyAPulseAudioRunMapsLibpulse) {
  const std::string dir = ScratchDir("host_loads_pulse");
  const std::string wav = dir + "/silence.wav";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i anullsrc=r=44100:cl=stereo -t 2 "
                         "-c:a pcm_s16le '" +
                         wav + "'")
                            .c_str()),
            0);
  enum Pulse { kNone, kByAlsaAlone, kMapped }; // libpulse in the run
  struct Case {
    std::vector<std::string> args;
    Pulse libpulse;
    int exitCode; // -1: either way (the unpaced null device may end early)
  };
  const std::vector<std::string> audio = {"--seconds", "1", "-q", "-o", dir + "/audio.mp2"};
  const std::vector<std::string> noServer = {"/usr/bin/env", "-u", "QUINDEL_WAVEIN",
                                             "PULSE_SERVER=unix:" + dir + "/none"};
  for (const Case &c : {
           Case{{"--device", "tone:1000"}, kNone, 0}, Case{{"--device", "wav:" + wav}, kNone, 0},
           Case{{"--device", "alsa:null"}, kByAlsaAlone, -1},
           Case{{"--device", "pulse"}, kMapped, 1},
           Case{{"--device", "pulse:quindel_nothing"}, kMapped, 1},
           Case{{}, kMapped, -1}, // the default device: asks the server first
       }) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), audio.begin(), audio.end());
    SCOPED_TRACE(testing::PrintToString(args));
    int exitCode = -1;
    std::map<std::string, std::string> by;
    const std::set<std::string> loaded = LoadedByRun(args, &exitCode, noServer, &by);
    ASSERT_GT(CountStartingWith(loaded, "libquindel"), 0) << "the loader's report was read";
    if (c.exitCode >= 0) {
      EXPECT_EQ(exitCode, c.exitCode);
    }
    const bool mapped = loaded.count("libpulse.so.0") > 0;
    switch (c.libpulse) {
    case kNone:
      EXPECT_EQ(CountStartingWith(loaded, "libpulse"), 0);
      break;
    case kByAlsaAlone:
      if (mapped) {
        EXPECT_NE(by["libpulse.so.0"].find("needed by "), std::string::npos) << by["libpulse.so.0"];
        EXPECT_NE(by["libpulse.so.0"].find("/alsa-lib/"), std::string::npos) << by["libpulse.so.0"];
      }
      break;
    case kMapped: // by a dlopen, not as a library named at the link
      EXPECT_TRUE(mapped);
      EXPECT_NE(by["libpulse.so.0"].find("dynamically loaded by "), std::string::npos)
          << by["libpulse.so.0"];
      break;
    }
  }
  int exitCode = -1;
  const std::set<std::string> listing = LoadedByRun({"--list-devices"}, &exitCode, noServer);
  EXPECT_EQ(exitCode, 0);
  EXPECT_GT(CountStartingWith(listing, "libpulse.so"), 0) << "the device list asks the server";
}

TEST(WhatIsLoaded, AnAudioOnlyCaptureMapsNoLibavButAContainerDoes) {
  const std::string dir = ScratchDir("host_loads");
  struct Case {
    std::vector<std::string> args;
    bool libav;    // libavformat and libavcodec are mapped
    bool graphics; // librsvg is (without libav*)
  };
  const std::vector<std::string> common = {"--device", "tone:1000", "--seconds", "1", "-q"};
  for (const Case &c : {
           Case{{"-o", dir + "/audio.mp2"}, false, false},
           Case{{"-o", dir + "/audio.mp2", "--monitor", "--playback", "null"}, false, false},
           Case{{"-o", dir + "/audio.mp2", "--dump", dir + "/dump.mp2", "--log"}, false, false},
           Case{{"-o", dir + "/film.mkv"}, true, false},
           Case{{"-o", dir + "/audio.mp2", "--report", dir + "/r.png"}, false, true},
       }) {
    std::vector<std::string> args = common;
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    int exitCode = -1;
    const std::set<std::string> loaded = LoadedByRun(args, &exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_GT(CountStartingWith(loaded, "libquindel"), 0) << "the loader's report was read";
    EXPECT_EQ(CountStartingWith(loaded, "libavformat") > 0, c.libav);
    EXPECT_EQ(CountStartingWith(loaded, "libavcodec") > 0, c.libav);
    EXPECT_EQ(CountStartingWith(loaded, "libx264") > 0, c.libav);
    if (!c.libav) { // (libavcodec brings librsvg along)
      EXPECT_EQ(CountStartingWith(loaded, "libav"), 0);
      EXPECT_EQ(CountStartingWith(loaded, "librsvg") > 0, c.graphics);
    }
  }
}

/* The library folder without the container module: a container fails to
 * open with one line that says where the module was looked for, and the
 * plain stream is written as ever. */
TEST(WhatIsLoaded, WithoutTheContainerModuleAContainerFailsInOneLineAndAudioWorks) {
  namespace fs = std::filesystem;
  const std::string dir = ScratchDir("host_no_module");
  const fs::path libs = fs::path(QUINDEL_LIBRARY).parent_path();
  for (const fs::directory_entry &e : fs::directory_iterator(libs)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("libquindel", 0) == 0 && name.find(".so") != std::string::npos &&
        name.find("container") == std::string::npos)
      fs::copy(e.path(), dir + "/" + name, fs::copy_options::copy_symlinks);
  }
  ASSERT_FALSE(fs::exists(dir + "/libquindel_mux_container.so"));
  const auto run = [&dir](const std::string &output) {
    return RunCommand({"/usr/bin/env", "LD_LIBRARY_PATH=" + dir, QUINDEL_CAPTURE, "--device",
                       "tone:1000", "--seconds", "1", "-q", "-o", dir + "/" + output});
  };
  const CommandResult container = run("film.mkv");
  EXPECT_EQ(container.exitCode, 1);
  EXPECT_NE(container.err.find("quindel_mux: no container can be written: the container module "
                               "libquindel_mux_container.so did not load ("),
            std::string::npos)
      << container.err;
  EXPECT_NE(container.err.find(dir + "/libquindel_mux_container.so"), std::string::npos)
      << "it says where it looked";
  EXPECT_FALSE(fs::exists(dir + "/film.mkv")) << "no empty file is left";
  const CommandResult audio = run("audio.mp2");
  EXPECT_EQ(audio.exitCode, 0) << audio.err;
  EXPECT_GE(fs::file_size(dir + "/audio.mp2"), 20 * 417u) << "a buffer's 20 frames at least";
}

} // namespace

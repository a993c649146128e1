/*
 * host_loads_test.cpp - what a host of the library and an audio-only run
 * of the command load: their own libraries and libtwolame, and none of
 * libavformat, libavcodec, libx264 or the rest behind them, which come
 * only with a container (the multiplexer's container module) or the
 * command's camera and PNG report (its modules); nor libpulse and the
 * thirty libraries behind it, which come only with a PulseAudio device,
 * the default device (resolved through the server) or the device list;
 * nor libasound, which comes with an ALSA device (capture or playback) or
 * the device list, nor libmpg123, which comes with the status line's
 * level meter. The loader's own report (LD_DEBUG=files) tells what a run
 * maps; a run that names a container, a "pulse" or an "alsa" device shows
 * the report does see what it loads. Where libasound or libmpg123 is not
 * installed (tests/support/no_libraries.c), what needs it fails in one
 * line or does without, and the rest works.
 */
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(WhatIsLoaded, AHostOfTheLibraryNeedsItsOwnLibrariesAndTwolameAlone) {
  std::set<std::string> allowed = kSystem;
  allowed.insert({"libquindel", "libtwolame"});
  const std::set<std::string> needed = Needed(QUINDEL_LIBRARY);
  ASSERT_GT(CountStartingWith(needed, "libquindel_mux"), 0) << "ldd answered";
  for (const std::string &name : needed)
    EXPECT_FALSE(Outside(name, allowed)) << name;
}

/* libpulse, libasound and libmpg123 are among the libraries that neither
 * the library, its platform, its playback nor the command names: each is
 * loaded when a run uses it. */
TEST(WhatIsLoaded, NoLibraryNorTheCommandNeedsTheSoundLibraries) {
  for (const char *file :
       {QUINDEL_LIBRARY, QUINDEL_PLATFORM_LIBRARY, QUINDEL_PLAYBACK_LIBRARY, QUINDEL_CAPTURE}) {
    SCOPED_TRACE(file);
    const std::set<std::string> needed = Needed(file);
    ASSERT_GT(CountStartingWith(needed, "libc.so"), 0) << "ldd answered";
    for (const char *library : {"libpulse", "libasound", "libmpg123"})
      EXPECT_EQ(CountStartingWith(needed, library), 0) << library;
  }
  EXPECT_GT(CountStartingWith(Needed(QUINDEL_CAPTURE), "libquindel"), 0);
}

/* Which devices map libpulse: the sources that are not PulseAudio's do
 * not; a "pulse" device, the default device and the device list do, with
 * or without a server to answer (none runs here, so "pulse" fails to
 * open, having loaded it). An ALSA device maps it only where ALSA's own
 * configuration does: the system's pulse configuration hook
 * (libasound_module_conf_pulse.so) loads it as ALSA reads its setup, for
 * every ALSA program. libasound comes, loaded by the run, with an ALSA
 * device: "alsa:NAME", the default device where no server answers, the
 * device list. */
TEST(WhatIsLoaded, OnlyAPulseAudioRunMapsLibpulseAndOnlyAnAlsaRunLibasound) {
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
    bool libasound;
    int exitCode; // -1: either way (the unpaced null device may end early)
  };
  const std::vector<std::string> audio = {"--seconds", "1", "-q", "-o", dir + "/audio.mp2"};
  const std::vector<std::string> noServer = {"/usr/bin/env", "-u", "QUINDEL_WAVEIN",
                                             "PULSE_SERVER=unix:" + dir + "/none"};
  for (const Case &c : {
           Case{{"--device", "tone:1000"}, kNone, false, 0},
           Case{{"--device", "wav:" + wav}, kNone, false, 0},
           Case{{"--device", "alsa:null"}, kByAlsaAlone, true, -1},
           Case{{"--device", "pulse"}, kMapped, false, 1},
           Case{{"--device", "pulse:quindel_nothing"}, kMapped, false, 1},
           Case{{}, kMapped, true, -1}, // the default device: asks the server first, then ALSA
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
    EXPECT_EQ(loaded.count("libasound.so.2") > 0, c.libasound);
    if (c.libasound) { // by a dlopen of the run's own
      EXPECT_NE(by["libasound.so.2"].find("dynamically loaded by "), std::string::npos)
          << by["libasound.so.2"];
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
  EXPECT_GT(CountStartingWith(listing, "libasound.so"), 0) << "and ALSA";
}

TEST(WhatIsLoaded, AnAudioOnlyCaptureMapsNoLibavButAContainerDoes) {
  const std::string dir = ScratchDir("host_loads");
  struct Case {
    std::vector<std::string> args;
    bool libav;     // libavformat and libavcodec are mapped
    bool graphics;  // librsvg is (without libav*)
    bool libasound; // the playback's ALSA output is used
  };
  const std::vector<std::string> common = {"--device", "tone:1000", "--seconds", "1", "-q"};
  for (const Case &c : {
           Case{{"-o", dir + "/audio.mp2"}, false, false, false},
           Case{{"-o", dir + "/audio.mp2", "--monitor", "--playback", "null"}, false, false, false},
           Case{{"-o", dir + "/audio.mp2", "--monitor", "--playback", "alsa:null"},
                false,
                false,
                true},
           Case{{"-o", dir + "/audio.mp2", "--dump", dir + "/dump.mp2", "--log"},
                false,
                false,
                false},
           Case{{"-o", dir + "/film.mkv"}, true, false, false},
           Case{{"-o", dir + "/audio.mp2", "--report", dir + "/r.png"}, false, true, false},
       }) {
    std::vector<std::string> args = common;
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    int exitCode = -1;
    std::map<std::string, std::string> by;
    const std::set<std::string> loaded = LoadedByRun(args, &exitCode, {"/usr/bin/env"}, &by);
    EXPECT_EQ(exitCode, 0);
    ASSERT_GT(CountStartingWith(loaded, "libquindel"), 0) << "the loader's report was read";
    EXPECT_EQ(CountStartingWith(loaded, "libavformat") > 0, c.libav);
    EXPECT_EQ(CountStartingWith(loaded, "libavcodec") > 0, c.libav);
    EXPECT_EQ(CountStartingWith(loaded, "libx264") > 0, c.libav);
    if (!c.libav) { // (libavcodec brings librsvg and libmpg123 along)
      EXPECT_EQ(CountStartingWith(loaded, "libav"), 0);
      EXPECT_EQ(CountStartingWith(loaded, "librsvg") > 0, c.graphics);
      EXPECT_EQ(CountStartingWith(loaded, "libasound") > 0, c.libasound);
      // No status line, no level meter: libmpg123 comes, if at all, with
      // ALSA's own setup (its pulse hook's libsndfile needs it).
      if (loaded.count("libmpg123.so.0") > 0) {
        EXPECT_TRUE(c.libasound);
        EXPECT_NE(by["libmpg123.so.0"].find("needed by "), std::string::npos)
            << by["libmpg123.so.0"];
      }
    }
  }
}

/* The command where libasound and libmpg123 are not installed: an ALSA
 * capture device fails to open in one line that says why, an ALSA playback
 * device is an output that does not open (the monitor plays nothing), the
 * device list has no ALSA devices and --version does not name them; the
 * tone is captured as ever. */
TEST(WhatIsLoaded, WithoutLibasoundAnAlsaDeviceFailsInOneLineAndTheRestWorks) {
  namespace fs = std::filesystem;
  const std::string dir = ScratchDir("host_no_libasound");
  const std::string stream = dir + "/audio.mp2";
  std::string asan = "verify_asan_link_order=0"; // the module comes before the runtime
  if (const char *options = std::getenv("ASAN_OPTIONS"))
    asan = std::string(options) + ":" + asan;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string said;                 // in standard error (or output, for the list)
    std::vector<std::string> notSaid; // nowhere
  };
  const std::vector<std::string> audio = {"--seconds", "1", "-o", stream, "-q"};
  const std::string missing = "libasound-not-installed.so: cannot open shared object file";
  for (Case c : {
           Case{{"--device", "alsa:null"},
                1,
                "wavein: cannot open ALSA capture device \"null\" without ALSA's library: " +
                    missing,
                {}},
           Case{{"--device", "tone:1000", "--monitor", "--playback", "alsa:null"},
                0,
                "the monitor's output alsa:null cannot be opened (" + missing,
                {}},
           Case{{"--device", "tone:1000"}, 0, "", {"ALSA", "alsa"}},
           Case{{"--list-devices"}, 0, "capture (--device):\n", {"  alsa:"}},
           Case{{"--version"}, 0, "\n  twolame 0.", {"libasound", "libmpg123"}},
       }) {
    if (c.args[0] == "--device")
      c.args.insert(c.args.end(), audio.begin(), audio.end());
    std::vector<std::string> argv = {
        "/usr/bin/env", std::string("LD_PRELOAD=") + QUINDEL_NO_LIBRARIES,
        "QUINDEL_NO_LIBRARIES=libasound:libmpg123", "ASAN_OPTIONS=" + asan, QUINDEL_CAPTURE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove(stream);
    const CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(c.said), std::string::npos) << all;
    for (const std::string &text : c.notSaid)
      EXPECT_EQ(all.find(text), std::string::npos) << text << " in " << all;
    if (c.exitCode != 0) { // its line and the command's, and no file
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
      EXPECT_FALSE(fs::exists(stream));
    } else if (c.args[0] == "--device") {
      EXPECT_GE(fs::file_size(stream), 20 * 417u) << "a buffer's 20 frames at least";
    }
  }
}

/* The status line's levels come from libmpg123, loaded with the meter:
 * a run on a terminal maps it and shows the tone's peaks; where it is not
 * installed the run shows its status line without levels and ends well. */
TEST(WhatIsLoaded, TheLevelMeterLoadsLibmpg123AndGoesWithoutIt) {
  namespace fs = std::filesystem;
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "libmpg123 installed" : "libmpg123 missing");
    const std::string dir = ScratchDir(installed ? "host_meter" : "host_meter_missing");
    std::vector<std::string> argv = {"/usr/bin/env", "LD_DEBUG=files",
                                     "LD_DEBUG_OUTPUT=" + dir + "/loader"};
    if (!installed) {
      std::string asan = "verify_asan_link_order=0";
      if (const char *options = std::getenv("ASAN_OPTIONS"))
        asan = std::string(options) + ":" + asan;
      argv.insert(argv.end(), {std::string("LD_PRELOAD=") + QUINDEL_NO_LIBRARIES,
                               "QUINDEL_NO_LIBRARIES=libmpg123", "ASAN_OPTIONS=" + asan});
    }
    argv.insert(argv.end(),
                {QUINDEL_CAPTURE, "--device", "tone:1000", "--seconds", "2", "-o", dir + "/s.mp2"});
    int exitCode = -1;
    const std::string seen = RunInTerminal(argv, 120, dir + "/summary.txt", &exitCode);
    EXPECT_EQ(exitCode, 0) << seen;
    EXPECT_NE(seen.find("  frames "), std::string::npos) << "the status line was drawn: " << seen;
    EXPECT_EQ(seen.find("L[") != std::string::npos, installed) << "the levels: " << seen;
    std::string report; // the loader's, one file a process
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("loader", 0) == 0)
        report += ReadFile(e.path().string());
    ASSERT_NE(report.find("file=libquindel.so"), std::string::npos) << "the report was read";
    EXPECT_EQ(report.find("file=libmpg123.so.0 [0];  generating link map") != std::string::npos,
              installed);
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

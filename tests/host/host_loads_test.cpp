/*
 * host_loads_test.cpp - what a host of the library and an audio-only run
 * of the command load: their own libraries, libtwolame and libasound, and
 * none of libavformat, libavcodec, libx264 or the rest behind them, which
 * come only with a container (the multiplexer's container module) or the
 * command's camera and PNG report (its modules). The loader's own report
 * (LD_DEBUG=files) tells what a run maps; a run that names a container
 * shows the report does see libav* when it is loaded.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

/* The shared objects the loader maps during the command's run. */
std::set<std::string> LoadedByRun(const std::vector<std::string> &args, int *exitCode) {
  std::vector<std::string> argv = {"/usr/bin/env", "LD_DEBUG=files", QUINDEL_CAPTURE};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult r = RunCommand(argv);
  *exitCode = r.exitCode;
  std::set<std::string> loaded;
  std::istringstream err(r.err);
  std::string line;
  while (std::getline(err, line)) {
    const size_t at = line.find("file=");
    const size_t end = line.find(" [", at);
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

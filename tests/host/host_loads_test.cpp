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

} // namespace

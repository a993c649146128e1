// GetModuleFileName: the host executable's path, cut to the buffer as
// Win32 does (size - 1 characters, terminated, size returned).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <string>

#include "platform/platform.h"

namespace {

std::string ExePath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST(ModulePathTest, FullPathAndTruncation) {
  const std::string exe = ExePath();
  ASSERT_GT(exe.size(), 2u);
  const uint32_t len = static_cast<uint32_t>(exe.size());
  struct Case {
    uint32_t size;
    uint32_t result;
    std::string text;
  } cases[] = {
      {PLAT_MAX_PATH * 8, len, exe},      // room to spare
      {len + 1, len, exe},                // exactly fits with its terminator
      {len, len, exe.substr(0, len - 1)}, // one short: cut, size returned
      {2, 2, exe.substr(0, 1)},           // tiny buffer
      {1, 1, ""},                         // room for the terminator only
  };
  for (const Case &c : cases) {
    std::string buffer(c.size + 8, '#');
    EXPECT_EQ(PlatGetModuleFileName(buffer.data(), c.size), c.result) << "size " << c.size;
    EXPECT_EQ(std::string(buffer.c_str()), c.text) << "size " << c.size;
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer, size " << c.size;
  }
  char one = '#';
  EXPECT_EQ(PlatGetModuleFileName(&one, 0), 0u);
  EXPECT_EQ(one, '#');
  EXPECT_EQ(PlatGetModuleFileName(nullptr, 100), 0u);
}

// A host may name the folder of its host files in QUINDEL_HOST_DIR: the path
// is that folder and the executable's name, cut to the buffer the same way.
TEST(ModulePathTest, TheHostFolderFromTheEnvironment) {
  const std::string exe = ExePath();
  const std::string name = exe.substr(exe.rfind('/'));
  setenv("QUINDEL_HOST_DIR", "/run/user/1000/q", 1);
  char buffer[PLAT_MAX_PATH];
  const std::string expected = "/run/user/1000/q" + name;
  EXPECT_EQ(PlatGetModuleFileName(buffer, sizeof buffer), expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(PlatGetModuleFileName(buffer, 6), 6u);
  EXPECT_EQ(std::string(buffer), "/run/");
  setenv("QUINDEL_HOST_DIR", "", 1); // empty: the executable's own folder
  EXPECT_EQ(PlatGetModuleFileName(buffer, sizeof buffer), exe.size());
  unsetenv("QUINDEL_HOST_DIR");
}

} // namespace

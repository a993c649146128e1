// GetModuleFileName: the host executable's path, cut to the buffer as
// Win32 does (size - 1 characters, terminated, size returned).
#include <gtest/gtest.h>

#include <unistd.h>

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

} // namespace

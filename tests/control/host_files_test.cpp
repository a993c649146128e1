/*
 * host_files_test.cpp - the host directory and the paths built in it.
 */
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/host_files.h"
#include "control/control_support.h"

namespace ctl {
namespace {

// Finds the executable's directory independently through /proc/self/exe and holds the library's
// host directory and log path against it, including buffers too small for the path.
std::string ExecutableDirectory() {
  char path[PATH_MAX] = {};
  // readlink adds no terminator and returns -1 on failure, hence the length check below.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
  return exe.substr(0, exe.rfind('/'));
}

TEST(HostFilesTest, TheHostDirectoryIsTheExecutablesWithoutTheLastSeparator) {
  char directory[PLAT_MAX_PATH];
  ASSERT_TRUE(GetHostDirectory(directory));
  EXPECT_EQ(std::string(directory), ExecutableDirectory());
}

TEST(HostFilesTest, APathIsBuiltWholeOrNotAtAll) {
  const std::string expected = ExecutableDirectory() + "/" + QUINDEL_LOG_FILE_NAME;
  struct Case {
    size_t size;
    bool fits;
  };
  // The path's length plus one just holds the terminator; one byte less must already fail.
  for (Case c : {Case{expected.size() + 1, true}, Case{expected.size(), false},
                 Case{expected.size() - 5, false}, Case{1, false}}) {
    char buffer[PLAT_MAX_PATH * 2];
    // The fill makes both a missing terminator and a write beyond the given size visible.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(BuildHostFilePath(buffer, c.size, QUINDEL_LOG_FILE_NAME), c.fits) << c.size;
    EXPECT_EQ(std::string(buffer), c.fits ? expected : std::string()) << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer, size " << c.size;
  }
}

} // namespace
} // namespace ctl

/*
 * files_test.cpp - the POSIX platform's files: what fails, and the safe
 * open that follows no link, opens no FIFO and takes regular files only
 * (files_io_test.cpp holds what every platform shares).
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_diag.h"

namespace {

namespace fs = std::filesystem;

// The tests plant files, links, FIFOs and folders in a directory of their own, open them through
// the platform, and check both the returned handle and what is left on disk. SetUp notes the
// number of open platform files and TearDown expects the same number, so a test must close every
// handle it obtains. The disk is prepared and inspected with the standard library, which keeps
// those checks independent of the platform's own reads and writes.
class FilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The test name and process id keep directories apart when tests run in parallel processes.
    dir_ = ::testing::TempDir() + "quindel_files_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(getpid());
    fs::create_directories(dir_);
    openBefore_ = PlatDiagOpenFiles();
  }
  void TearDown() override {
    EXPECT_EQ(PlatDiagOpenFiles(), openBefore_) << "every file was closed";
    fs::remove_all(dir_);
  }
  std::string Path(const char *name) const { return dir_ + "/" + name; }
  // A file that cannot be opened also gives an empty string, so this alone does not tell a missing
  // file from an empty one.
  static std::string Text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
  int openBefore_ = 0;
};

TEST_F(FilesTest, AMissingFileAndABadHandleFail) {
  EXPECT_EQ(PlatCreateFile(Path("missing").c_str(), PLAT_FILE_READ), nullptr);
  // The parent folder does not exist, and a write open does not create it.
  EXPECT_EQ(PlatCreateFile(Path("no/folder").c_str(), PLAT_FILE_WRITE), nullptr);
  EXPECT_EQ(PlatCreateFile(nullptr, PLAT_FILE_WRITE), nullptr);
  // A live handle of another kind: the file calls must reject it as they do null.
  PlatHandle event = PlatCreateEvent();
  // Starts nonzero so that the 0 expected after the first failed write must have been stored by
  // that call.
  uint32_t done = 7;
  char byte = 0;
  for (PlatHandle bad : {static_cast<PlatHandle>(nullptr), event}) {
    EXPECT_EQ(PlatWriteFile(bad, "x", 1, &done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(PlatReadFile(bad, &byte, 1, &done), 0);
    EXPECT_EQ(PlatFlushFileBuffers(bad), 0);
    EXPECT_EQ(PlatSetEndOfFile(bad, 0), 0);
    EXPECT_EQ(PlatCloseFile(bad), 0);
  }
  PlatCloseHandle(event);
}

struct PlantedCase {
  const char *what;
  uint32_t flags;
};

TEST_F(FilesTest, TheSafeOpenRefusesALinkAFifoAndAFolderAndLeavesThemAlone) {
  const std::string target = Path("target.txt");
  const std::string link = Path("link");
  const std::string fifo = Path("fifo");
  const std::string folder = Path("folder");
  // The temporary stream is closed at the end of the statement, so the text is on disk before any
  // open below.
  std::ofstream(target) << "precious";
  fs::create_symlink(target, link);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(folder);
  const PlantedCase cases[] = {{"read", PLAT_FILE_READ | PLAT_FILE_SAFE},
                               {"write", PLAT_FILE_WRITE | PLAT_FILE_SAFE}};
  for (const PlantedCase &c : cases) {
    for (const std::string &path : {link, fifo, folder}) {
      // An ordinary blocking open of a FIFO waits for the other end, and nobody opens it here.
      const auto before = std::chrono::steady_clock::now();
      PlatHandle file = PlatCreateFile(path.c_str(), c.flags);
      EXPECT_EQ(file, nullptr) << c.what << " " << path;
      // An unexpected success is closed so that it does not also upset the open-file count in
      // TearDown.
      if (file)
        PlatCloseFile(file);
      EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1))
          << c.what << " " << path << ": the open does not wait";
    }
    // Opening for writing empties a file, so a followed link would show here as lost text even
    // though the open returned null.
    EXPECT_EQ(Text(target), "precious") << c.what;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  // A dangling link is not followed to create its target either.
  const std::string nowhere = Path("nowhere");
  fs::create_symlink(nowhere, Path("dangling"));
  EXPECT_EQ(PlatCreateFile(Path("dangling").c_str(), PLAT_FILE_WRITE | PLAT_FILE_SAFE), nullptr);
  // The write open creates missing files, so following the link would have left a new file at this
  // path.
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(FilesTest, TheSafeOpenTakesARegularFileAndEmptiesItForWriting) {
  const std::string path = Path("AudioErr.txt");
  std::ofstream(path) << "an earlier capture's log";
  PlatHandle in = PlatCreateFile(path.c_str(), PLAT_FILE_READ | PLAT_FILE_SAFE);
  ASSERT_NE(in, nullptr);
  char bytes[8] = {};
  uint32_t done = 0;
  EXPECT_NE(PlatReadFile(in, bytes, 2, &done), 0);
  // The string is built from the reported count, here 2 of the file's 24 bytes.
  EXPECT_EQ(std::string(bytes, done), "an");
  PlatCloseFile(in);

  PlatHandle out = PlatCreateFile(path.c_str(), PLAT_FILE_WRITE | PLAT_FILE_SAFE);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(PlatWriteFile(out, "new\n", 4, &done), 0);
  PlatCloseFile(out);
  // The whole text is compared: had the old content not been emptied, "arlier capture's log" would
  // still follow the four new bytes.
  EXPECT_EQ(Text(path), "new\n");
  // A new file is created.
  out = PlatCreateFile(Path("fresh.txt").c_str(), PLAT_FILE_WRITE | PLAT_FILE_SAFE);
  ASSERT_NE(out, nullptr);
  PlatCloseFile(out);
  EXPECT_TRUE(fs::is_regular_file(Path("fresh.txt")));
}

} // namespace

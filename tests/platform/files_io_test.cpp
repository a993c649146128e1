/*
 * files_io_test.cpp - the platform's files on every platform (the POSIX
 * one here, the Win32 one under Wine): writes land at the end, the end can
 * be moved back, a read stops at the end, a write open empties the file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/platform.h"

namespace {

std::string NewPath(const char *name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("quindel_files_") + std::to_string(std::random_device{}()) + "_" + name))
      .string();
}

std::string ReadAll(const std::string &path) {
  PlatHandle file = PlatCreateFile(path.c_str(), PLAT_FILE_READ);
  if (!file)
    return "<none>";
  char bytes[64];
  uint32_t done = 0;
  EXPECT_NE(PlatReadFile(file, bytes, sizeof bytes, &done), 0);
  EXPECT_NE(PlatCloseFile(file), 0);
  return std::string(bytes, done); // fewer bytes than asked for: the end
}

TEST(FilesIoTest, WritesLandAtTheEndAndTheEndCanBeMovedBack) {
  const std::string path = NewPath("frames.bin");
  PlatHandle file = PlatCreateFile(path.c_str(), PLAT_FILE_WRITE);
  ASSERT_NE(file, nullptr);
  uint32_t done = 0;
  EXPECT_NE(PlatWriteFile(file, "first|", 6, &done), 0);
  EXPECT_EQ(done, 6u);
  EXPECT_NE(PlatWriteFile(file, "second", 6, &done), 0);
  EXPECT_NE(PlatSetEndOfFile(file, 6), 0);
  EXPECT_NE(PlatWriteFile(file, "third", 5, &done), 0);
  EXPECT_NE(PlatFlushFileBuffers(file), 0);
  EXPECT_NE(PlatCloseFile(file), 0);
  EXPECT_EQ(ReadAll(path), "first|third");

  for (uint32_t flags : {uint32_t{PLAT_FILE_WRITE}, uint32_t{PLAT_FILE_WRITE | PLAT_FILE_SAFE}}) {
    file = PlatCreateFile(path.c_str(), flags);
    ASSERT_NE(file, nullptr) << flags;
    EXPECT_NE(PlatCloseFile(file), 0);
    EXPECT_EQ(ReadAll(path), "") << "a write open empties the file, " << flags;
  }
  std::remove(path.c_str());
  EXPECT_EQ(PlatCreateFile(path.c_str(), PLAT_FILE_READ), nullptr) << "a missing file";
}

TEST(FilesIoTest, TheSafeOpenRefusesAFolder) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(PlatCreateFile(folder.c_str(), PLAT_FILE_READ | PLAT_FILE_SAFE), nullptr);
  EXPECT_EQ(PlatCreateFile(folder.c_str(), PLAT_FILE_WRITE | PLAT_FILE_SAFE), nullptr);
}

} // namespace

// A settings file in a scratch folder, named by QUINDEL_REGISTRY for the
// duration of a test.
#ifndef QUINDEL_TESTS_PLATFORM_REGISTRY_FIXTURE_H
#define QUINDEL_TESTS_PLATFORM_REGISTRY_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "control/settings.h"
#include "platform/posix/posix_diag.h"
#include "support/fault_injector.h"

// Gives each test its own folder and points the registry calls at a path inside it. No file exists
// there until Write is called, so a test can also try a missing file. TearDown fails the test if
// it left keys open.
class RegistryFileFixture : public ::testing::Test {
protected:
  void SetUp() override {
    FaultReset();
    char dir[] = "/tmp/quindel-reg-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/registry.reg";
    setenv("QUINDEL_REGISTRY", path_.c_str(), 1);
    keysBefore_ = PlatDiagLiveRegistryKeys();
  }
  void TearDown() override {
    EXPECT_EQ(PlatDiagLiveRegistryKeys(), keysBefore_);
    unsetenv("QUINDEL_REGISTRY");
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
    FaultReset();
  }
  void Write(const std::string &bytes) {
    // Binary mode keeps line ends and NULs exact; each call replaces the old contents.
    std::FILE *f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  std::string dir_, path_;
  int keysBefore_ = 0;
};

inline const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
inline const std::string kSection = "[HKEY_LOCAL_MACHINE\\" QUINDEL_DEFAULT_SETTINGS_KEY "]\r\n";
// Same macro as in kSection, so both always name one key.
inline const char *const kKey = QUINDEL_DEFAULT_SETTINGS_KEY;

#endif

// The registry calls themselves: the query's size protocol, bad handles
// and arguments, the snapshot taken at open, files that cannot be read,
// the live-key counter, and injected failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "registry_fixture.h"

namespace {

class RegistryQueryTest : public RegistryFileFixture {
protected:
  void WriteSettings(uint32_t a) {
    char line[64];
    std::snprintf(line, sizeof line, "\"A\"=dword:%08x\r\n\"Five\"=hex:01,02,03,04,05\r\n", a);
    Write(kHeader + kSection + line);
  }
};

TEST_F(RegistryQueryTest, SizeProtocol) {
  WriteSettings(42);
  PlatHandle key = nullptr;
  ASSERT_EQ(PlatRegOpenKeyRead(kKey, &key), PLAT_ERROR_SUCCESS);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(PlatDiagLiveRegistryKeys(), keysBefore_ + 1);

  uint32_t size = 0, type = 0;
  // No buffer: the size (and type) only.
  EXPECT_EQ(PlatRegQueryValue(key, "Five", &type, nullptr, &size), PLAT_ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(type, static_cast<uint32_t>(PLAT_REG_BINARY));
  // A buffer with no size is refused; no size and no buffer only finds it.
  uint8_t buffer[8] = {};
  EXPECT_EQ(PlatRegQueryValue(key, "A", &type, buffer, nullptr), 87);
  EXPECT_EQ(PlatRegQueryValue(key, "A", nullptr, nullptr, nullptr), PLAT_ERROR_SUCCESS);
  // A null type pointer is fine.
  size = 4;
  EXPECT_EQ(PlatRegQueryValue(key, "A", nullptr, buffer, &size), PLAT_ERROR_SUCCESS);
  uint32_t value = 0;
  std::memcpy(&value, buffer, 4);
  EXPECT_EQ(value, 42u);
  // A missing name leaves the size alone.
  size = 4;
  EXPECT_EQ(PlatRegQueryValue(key, "Nope", &type, buffer, &size), PLAT_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 4u);

  EXPECT_EQ(PlatRegCloseKey(key), PLAT_ERROR_SUCCESS);
  EXPECT_EQ(PlatRegCloseKey(key), PLAT_ERROR_INVALID_HANDLE);
  size = 4;
  EXPECT_EQ(PlatRegQueryValue(key, "A", &type, buffer, &size), PLAT_ERROR_INVALID_HANDLE);
}

TEST_F(RegistryQueryTest, OpenTakesASnapshot) {
  WriteSettings(1);
  PlatHandle key = nullptr;
  ASSERT_EQ(PlatRegOpenKeyRead(kKey, &key), PLAT_ERROR_SUCCESS);
  WriteSettings(2);
  uint32_t value = 0, size = 4;
  EXPECT_EQ(PlatRegQueryValue(key, "A", nullptr, reinterpret_cast<uint8_t *>(&value), &size),
            PLAT_ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  std::remove(path_.c_str());
  EXPECT_EQ(PlatRegQueryValue(key, "A", nullptr, reinterpret_cast<uint8_t *>(&value), &size),
            PLAT_ERROR_SUCCESS);
  EXPECT_EQ(PlatRegCloseKey(key), PLAT_ERROR_SUCCESS);
}

TEST_F(RegistryQueryTest, MissingOrUnreadableFileFailsTheOpen) {
  PlatHandle key = nullptr;
  EXPECT_EQ(PlatRegOpenKeyRead(kKey, &key), PLAT_ERROR_FILE_NOT_FOUND); // not written yet
  EXPECT_EQ(key, nullptr);

  setenv("QUINDEL_REGISTRY", dir_.c_str(), 1); // a folder: opens, cannot be read
  EXPECT_EQ(PlatRegOpenKeyRead(kKey, &key), PLAT_ERROR_FILE_NOT_FOUND);
  std::string fifo = dir_ + "/fifo.reg"; // would block a plain open
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("QUINDEL_REGISTRY", fifo.c_str(), 1);
  EXPECT_EQ(PlatRegOpenKeyRead(kKey, &key), PLAT_ERROR_FILE_NOT_FOUND);
  std::remove(fifo.c_str());
  setenv("QUINDEL_REGISTRY", path_.c_str(), 1);

  if (geteuid() != 0) { // root reads any file
    WriteSettings(1);
    ASSERT_EQ(chmod(path_.c_str(), 0), 0);
    EXPECT_EQ(PlatRegOpenKeyRead(kKey, &key), PLAT_ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(PlatRegOpenKeyRead(kKey, nullptr), 87);
}

TEST_F(RegistryQueryTest, InjectedFailures) {
  WriteSettings(5);
  PlatHandle key = nullptr;
  FaultFailNth(PLAT_FAULT_REG_OPEN, 1);
  EXPECT_EQ(PlatRegOpenKeyRead(kKey, &key), PLAT_ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, nullptr);
  ASSERT_EQ(PlatRegOpenKeyRead(kKey, &key), PLAT_ERROR_SUCCESS);
  FaultFailNth(PLAT_FAULT_REG_QUERY, 2);
  uint8_t buffer[4];
  uint32_t size = 4;
  EXPECT_EQ(PlatRegQueryValue(key, "A", nullptr, buffer, &size), PLAT_ERROR_SUCCESS);
  EXPECT_EQ(PlatRegQueryValue(key, "A", nullptr, buffer, &size), PLAT_ERROR_ACCESS_DENIED);
  EXPECT_EQ(PlatRegQueryValue(key, "A", nullptr, buffer, &size), PLAT_ERROR_SUCCESS);
  EXPECT_EQ(FaultCalls(PLAT_FAULT_REG_OPEN), 2);
  EXPECT_EQ(FaultCalls(PLAT_FAULT_REG_QUERY), 3);
  EXPECT_EQ(PlatRegCloseKey(key), PLAT_ERROR_SUCCESS);
}

} // namespace

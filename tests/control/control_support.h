/*
 * control_support.h - what the capture-control tests share: a settings
 * file of their own, the host's records, event and leak checks, and a
 * fixture that leaves the library closed and clean after every test.
 */
#ifndef QUINDEL_TESTS_CONTROL_CONTROL_SUPPORT_H
#define QUINDEL_TESTS_CONTROL_CONTROL_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "quindel.h"

namespace ctl {

/* The default settings key as a registry-script section path. */
extern const char *const kDefaultKey;

/* A registry-script section: a key path below HKEY_LOCAL_MACHINE and its
 * value lines as written ("\"PlayPCM\"=dword:00000000"). */
struct Section {
  std::string key;
  std::vector<std::string> values;
};

/* The settings file of this process (QUINDEL_REGISTRY points at it);
 * rewritten whole by each call. */
void WriteRegistry(const std::vector<Section> &sections);
/* A dword value line. */
std::string Dword(const char *name, uint32_t value);

/* Whether an event is set now / becomes set within timeoutMs. */
bool IsSet(PlatHandle event);
bool WaitSet(PlatHandle event, uint32_t timeoutMs = 5000);

/* Milliseconds since the first call, from a steady clock. */
int64_t NowMs();

/* Waits up to timeoutMs until the platform holds no event, thread, global
 * block or registry key any more; true when it got there. */
bool NoLeaks(uint32_t timeoutMs = 3000);
std::string LeakReport();

/* The host's side of an Open. */
struct Host {
  int32_t status = -1;
  uint32_t threadId = 0;
  uint32_t channel = 3;
  OpenParams params{};
  explicit Host(const char *registryKey = nullptr);
  int32_t Status() const; // atomic read of the status variable
};

/* A StartParams for a recording without a dump file. */
StartParams Recording(int32_t bRecord = 1, const char *dumpFile = nullptr);

/* Every test starts with fresh fakes, no armed faults, the settings at
 * their load-time values and a settings file of its own; it ends with the
 * library closed, its files closed and nothing of the platform left. */
class ControlTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  /* The default key with these values; PlayPCM 0 unless given, so that
   * the monitor playback takes no memory of its own. */
  void Settings(std::vector<std::string> values);
  /* Opens with the default key and expects success. */
  void OpenOk(Host &host);
  /* Makes the sound-card start fail (no wave input device). */
  void FailSoundCardStart();
};

} // namespace ctl

#endif

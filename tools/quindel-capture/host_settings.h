/*
 * host_settings.h - the library's nine settings as the host program sees
 * them: their names and the values it accepts, the values of a settings
 * file in the registry export format, and the settings file it writes for
 * a run.
 *
 * The library reads its settings at Open from the key
 * HKEY_LOCAL_MACHINE\SOFTWARE\Tessaro\Vantrel of the platform's registry;
 * on Linux that is a registry script named by QUINDEL_REGISTRY. The host
 * program merges what the user gave (a settings file, --set values, the
 * options that stand for a setting) into one set of values and hands the
 * library a script of its own that holds them. A value keeps its registry
 * type and bytes as read from a file, so that the library makes of it what
 * it would make of the file itself.
 */
#ifndef QUINDEL_CAPTURE_HOST_SETTINGS_H
#define QUINDEL_CAPTURE_HOST_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/settings.h"

constexpr const char *kSettingsKeyPath = QUINDEL_DEFAULT_SETTINGS_KEY;

enum SettingId {
  kAudioBufferCount,
  kAudioBufferSize,
  kDumpAudioData,
  kFromSoundCard,
  kMinAudioSpeed,
  kSoundSleep,
  kAdjustAudio,
  kPlayPcm,
  kPlayPcmMethod,
  kSettingCount
};

struct SettingInfo {
  const char *name;    // the registry value's name
  int64_t min, max;    // what --set accepts
  uint32_t libDefault; // the library's built-in value
  const char *meaning; // one line for --help
};

const SettingInfo &Setting(int id);
/* The setting of that name (case does not matter), or -1. */
int FindSetting(const std::string &name);
/* "AudioBufferCount, AudioBufferSize, ..., PlayPCMMethod". */
std::string SettingNames();

/* One "--set NAME=VALUE": the setting and its value (decimal, or hex with
 * 0x), or false with a message that lists what is valid. */
bool ParseSettingAssignment(const std::string &text, int *id, uint32_t *value, std::string *error);

struct SettingValue {
  bool present = false;
  uint32_t type = 4; // REG_DWORD
  std::vector<uint8_t> data;
};

struct SettingValues {
  SettingValue values[kSettingCount];

  void SetDword(int id, uint32_t value);
  /* The value as the library reads it: exactly 4 bytes, little-endian;
   * nothing when absent or of another length (the library then keeps its
   * own value). */
  std::optional<uint32_t> Dword(int id) const;
  /* Dword(id), else the library's default. */
  uint32_t Effective(int id) const;
};

/* Reads the nine values of the settings key from a registry script.
 * A missing file is an error when required; else it yields no values.
 * A file that is not a registry script, or holds no settings key, is an
 * error when required. */
bool LoadSettingsFile(const char *path, bool required, SettingValues *values, std::string *error,
                      std::vector<std::string> *warnings = nullptr);
/* A value the library would not honour (not 4 bytes, or out of the range
 * --set accepts) is an error that names it and the range. Lines the reader
 * skips, and names that are no setting, go to *warnings, one line each. */

/* A registry script ("Windows Registry Editor Version 5.00") that holds the
 * present values under the settings key. */
std::string SettingsScript(const SettingValues &values);

#endif

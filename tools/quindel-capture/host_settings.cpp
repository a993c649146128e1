/*
 * host_settings.cpp - the nine settings: table, --set values, reading a
 * settings file (with the platform's own registry-script parser, so that
 * the host reads a file exactly as the library does) and writing one.
 */
#include "host_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/posix/registry_file.h"
#include "quindel.h"

namespace {

// Turns setting names and numbers into checked four-byte values, and a set of values back into a
// registry script. A --set text goes through FindSetting, a number parse and a range check; a
// settings file goes through the platform's reader, decoder and parser, then FindSetting and
// CheckSettingValue for each value. Both routes take their limits from the one table below.
// SettingValues holds the merged result by id, and SettingsScript writes out what is present in
// it.
constexpr int64_t kInt32Min = -2147483648LL;
constexpr int64_t kInt32Max = 2147483647LL;

// Rows stand in the order of SettingId, because Setting(), Effective() and the loops use the id as
// the index. A row moved without its enumerator would give one setting the name and range of
// another, and a row left out would leave a null name for FindSetting to compare.
const SettingInfo kSettings[kSettingCount] = {
    {"AudioBufferCount", 1, 60, 20, "capture-card buffers, 1 to 60"},
    {"AudioBufferSize", 4096, 16777216, 9216, "bytes per capture-card buffer, 4096 to 16777216"},
    {"DumpAudioData", 0, 1, 0, "1: the diagnostic log AudioErr.txt (as --log)"},
    {"FromSoundCard", 0, 1, 1, "1: the sound card, 0: the capture card (as --source)"},
    {"MinAudioSpeed", kInt32Min, kInt32Max, 0, "encoder speed at the start, and the lowest"},
    {"SoundSleep", 0, QUINDEL_MAX_SOUND_SLEEP_MS, 10,
     "ms the wave-input callback sleeps at the device open"}, // the library's own bound
    {"AdjustAudio", 0, 1, 1, "0 turns sample insertion and dropping off"},
    {"PlayPCM", 0, 1, 1, "1: monitor playback set up (as --monitor or --preview)"},
    {"PlayPCMMethod", 0, 1, 0, "monitor: 0 flush then direct play, 1 ring replay"},
};

std::string Range(const SettingInfo &s) {
  if (s.min == kInt32Min && s.max == kInt32Max)
    return "a signed 32-bit number";
  if (s.min == 0 && s.max == 1)
    return "0 or 1";
  return std::to_string(s.min) + " to " + std::to_string(s.max);
}

} // namespace

// The id is not checked: it must be 0 to kSettingCount - 1, so a -1 from FindSetting has to be
// caught first.
const SettingInfo &Setting(int id) {
  return kSettings[id];
}

int FindSetting(const std::string &name) {
  for (int i = 0; i < kSettingCount; ++i)
    if (strcasecmp(name.c_str(), kSettings[i].name) == 0)
      return i;
  return -1;
}

std::string SettingNames() {
  std::string names;
  for (int i = 0; i < kSettingCount; ++i)
    names += (i ? ", " : "") + std::string(kSettings[i].name);
  return names;
}

// *id is written even on failure (-1 for an unknown name); *value is written only on success.
bool ParseSettingAssignment(const std::string &text, int *id, uint32_t *value, std::string *error) {
  const size_t equals = text.find('=');
  // Without an equals sign substr takes the whole text, so "PlayPCM" alone is still found as a
  // name and then fails below for want of a number, with the message that gives the range.
  const std::string name = text.substr(0, equals);
  *id = FindSetting(name);
  if (*id < 0) {
    *error =
        "--set " + text + ": no setting named '" + name + "'; the settings are " + SettingNames();
    return false;
  }
  const SettingInfo &s = kSettings[*id];
  const std::string number = equals == std::string::npos ? "" : text.substr(equals + 1);
  char *end = nullptr;
  // strtoll sets errno only on overflow and does not reset it, so an old value would reject a good
  // number.
  errno = 0;
  // Base 0 lets the prefix choose: 9216 and 0x2400 give the same value. An empty number leaves end
  // null, which is why the next test looks at number.empty() before it reads *end.
  const long long v = number.empty() ? 0 : std::strtoll(number.c_str(), &end, 0);
  // *end catches trailing text, as in "20ms", and errno a number too large for long long; the
  // range is compared in 64 bits, before the value is narrowed.
  if (number.empty() || *end != '\0' || errno != 0 || v < s.min || v > s.max) {
    *error = "--set " + text + ": " + s.name + " takes " + Range(s);
    return false;
  }
  *value = static_cast<uint32_t>(static_cast<int64_t>(v));
  return true;
}

// Stores the lowest byte first whatever the host's byte order: 9216 (0x2400) becomes 00 24 00 00.
// A negative speed arrives as its two's complement, so -1 is stored as ff ff ff ff.
void SettingValues::SetDword(int id, uint32_t value) {
  SettingValue &v = values[id];
  v.present = true;
  v.type = 4;
  v.data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

std::optional<uint32_t> SettingValues::Dword(int id) const {
  const SettingValue &v = values[id];
  // The length decides, not the type: four bytes given as hex(3) are read as a number too.
  if (!v.present || v.data.size() != 4)
    return std::nullopt;
  return static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
         static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
}

uint32_t SettingValues::Effective(int id) const {
  return Dword(id).value_or(kSettings[id].libDefault);
}

bool CheckSettingValue(int id, const SettingValue &v, std::string *error) {
  const SettingInfo &s = kSettings[id];
  if (v.data.size() != 4) {
    *error = std::string(s.name) + " is " + std::to_string(v.data.size()) +
             " bytes long; the library reads a dword (dword:NUMBER), " + s.name + " takes " +
             Range(s);
    return false;
  }
  const uint32_t u = static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
                     static_cast<uint32_t>(v.data[2]) << 16 |
                     static_cast<uint32_t>(v.data[3]) << 24;
  // Only a setting with a negative minimum has its bytes read as signed. For MinAudioSpeed ff ff
  // ff ff is -1 and in range; for AudioBufferCount it is 4294967295 and is refused.
  const int64_t value = s.min < 0 ? static_cast<int64_t>(static_cast<int32_t>(u)) : u;
  if (value < s.min || value > s.max) {
    *error =
        std::string(s.name) + "=" + std::to_string(value) + ": " + s.name + " takes " + Range(s);
    return false;
  }
  return true;
}

// Values from the file are laid over what *values already holds, and settings the file does not
// name stay as they were. When required is false, an unreadable file or one without the key counts
// as success and changes nothing, but a bad value in a file that was read is still an error.
bool LoadSettingsFile(const char *path, bool required, SettingValues *values, std::string *error,
                      std::vector<std::string> *warnings) {
  std::string bytes;
  // Cleared so that zero after a failed read means no system error was reported, which selects the
  // second wording of the message.
  errno = 0;
  if (!plat::ReadRegistryFile(path, &bytes)) {
    if (!required)
      return true;
    *error = std::string("cannot read the settings file ") + path + " (" +
             (errno ? std::strerror(errno) : "not a regular file of at most 16 MiB") + ")";
    return false;
  }
  std::string storage;
  // The view may refer to bytes or to storage, so both must live until the parser is done.
  const std::string_view text = plat::DecodeScriptText(bytes, &storage);
  std::vector<plat::RegValue> read;
  std::vector<plat::SkippedLine> skipped;
  if (!plat::ParseRegistryScript(text, kSettingsKeyPath, &read, &skipped)) {
    if (!required)
      return true;
    *error = std::string("the settings file ") + path + " holds no key [HKEY_LOCAL_MACHINE\\" +
             kSettingsKeyPath +
             "] (a registry script starts with \"Windows Registry Editor Version 5.00\")";
    return false;
  }
  for (const plat::RegValue &r : read) {
    const int id = FindSetting(r.name);
    if (id < 0) {
      // The library skips it too; a misspelt name is told, not applied.
      if (warnings)
        warnings->push_back(std::string("the settings file ") + path + ": \"" + r.name +
                            "\" is no setting the library knows (the settings are " +
                            SettingNames() + "); it is ignored");
      continue;
    }
    // Stored before it is checked, so after a failure *values holds the refused value and those
    // read before it; a caller should not go on with them.
    values->values[id].present = true;
    values->values[id].type = r.type;
    values->values[id].data = r.data;
    if (!CheckSettingValue(id, values->values[id], error)) {
      *error = std::string("the settings file ") + path + ": " + *error;
      return false;
    }
  }
  if (warnings)
    for (const plat::SkippedLine &line : skipped)
      warnings->push_back(std::string("the settings file ") + path + ", line " +
                          std::to_string(line.number) + ", is skipped (not a line the reader " +
                          "understands): " + line.text);
  return true;
}

std::string SettingsScript(const SettingValues &values) {
  std::string script = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\";
  script += kSettingsKeyPath;
  script += "]\r\n";
  char line[64];
  for (int i = 0; i < kSettingCount; ++i) {
    const SettingValue &v = values.values[i];
    if (!v.present)
      continue;
    script += "\"";
    script += kSettings[i].name;
    script += "\"=";
    // The dword form needs both the type and the length to match; other values are written as hex
    // with their type, so that they read back with the same type and bytes.
    if (v.type == 4 && v.data.size() == 4) {
      // Dword() has a value here, since presence and length were just tested; 9216 is written as
      // dword:00002400.
      std::snprintf(line, sizeof line, "dword:%08x", *values.Dword(i));
      script += line;
    } else {
      std::snprintf(line, sizeof line, "hex(%x):", v.type);
      script += line;
      // Bytes are separated by commas, as in 0a,00; a value without data ends right after the
      // colon.
      for (size_t b = 0; b < v.data.size(); ++b) {
        std::snprintf(line, sizeof line, "%s%02x", b ? "," : "", v.data[b]);
        script += line;
      }
    }
    script += "\r\n";
  }
  return script;
}

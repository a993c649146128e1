/*
 * settings.cpp - the nine registry settings, read at every Open, and the
 * dynamic configuration of the device handle and the multiplexer stream.
 *
 * The key is opened with read access only: the library never writes its
 * settings, and a key that only an administrator may change must still be
 * readable. Each value is offered a 4-byte buffer and, when the query gives
 * exactly 4 bytes, taken as a little-endian 32-bit number whatever its
 * registry type. A value that is missing, longer than 4 bytes or shorter
 * than 4 bytes keeps the setting's present value (a short value is not a
 * 32-bit number); the values after it are still read.
 */
#include <cstring>

#include "control/settings.h"
#include "quindel.h"
#include "state/capture_state.h"

namespace {

struct SettingValue {
  const char *name;
  void *setting; // 32 bits, signed or unsigned
};

void ReadSetting(PlatHandle key, const SettingValue &value) {
  uint8_t data[4] = {};
  uint32_t size = sizeof data;
  if (PlatRegQueryValue(key, value.name, nullptr, data, &size) != PLAT_ERROR_SUCCESS)
    return;
  if (size != sizeof data)
    return;
  uint32_t number = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                    static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  std::memcpy(value.setting, &number, sizeof number);
}

} // namespace

void ReadAudioSettings(const char *keyPath) {
  PlatHandle key = nullptr;
  if (PlatRegOpenKeyRead(keyPath ? keyPath : QUINDEL_DEFAULT_SETTINGS_KEY, &key) !=
      PLAT_ERROR_SUCCESS)
    return;
  const SettingValue values[] = {
      {"AudioBufferCount", &gSettings.AudioBufferCount},
      {"AudioBufferSize", &gSettings.AudioBufferSize},
      {"DumpAudioData", &gSettings.DumpAudioData},
      {"FromSoundCard", &gSettings.FromSoundCard},
      {"MinAudioSpeed", &gSettings.MinAudioSpeed},
      {"SoundSleep", &gSettings.SoundSleep},
      {"AdjustAudio", &gSettings.AdjustAudio},
      {"PlayPCM", &gSettings.PlayPCM},
      {"PlayPCMMethod", &gSettings.PlayPCMMethod},
  };
  for (const SettingValue &value : values)
    ReadSetting(key, value);
  PlatRegCloseKey(key);
}

extern "C" void QUINDEL_CALL QUINDEL_DyUpdataConfig(const DynamicConfig *config) {
  if (!config)
    return;
  gState._hDevice.store(config->hDevice, std::memory_order_relaxed);
  gState._byMuxStream.store(config->byMuxStream, std::memory_order_relaxed);
}

/*
 * output_choice.cpp - reading the output's name from QUINDEL_PLAYBACK:
 * the sound device ("alsa", "alsa:NAME" on Linux; "waveout", "waveout:N" on
 * Windows), "null", "wav:PATH"; unset or empty for the default.
 */
#include "output_choice.h"

#include <cstring>

namespace {

#if defined(QUINDEL_PLAYBACK_WAVEOUT)
constexpr const char *kDevice = "waveout";
#else
constexpr const char *kDevice = "alsa";
#endif

/* The text after "prefix:" when value starts with it, else null. */
const char *AfterPrefix(const char *value, const char *prefix) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(value, prefix, n) != 0 || value[n] != ':')
    return nullptr;
  return value + n + 1;
}

} // namespace

OutputChoice ParseOutputChoice(const char *value) {
  OutputChoice choice;
  choice.argument = "default";
  if (!value || !*value)
    return choice;
  if (std::strcmp(value, "null") == 0) {
    choice.name = OutputName::kNull;
  } else if (std::strcmp(value, kDevice) == 0) {
    choice.name = OutputName::kDevice;
  } else if (const char *device = AfterPrefix(value, kDevice)) {
    choice.name = *device ? OutputName::kDevice : OutputName::kUnknown;
    if (*device)
      choice.argument = device;
  } else if (const char *path = AfterPrefix(value, "wav")) {
    choice.name = *path ? OutputName::kWav : OutputName::kUnknown;
    choice.argument = path;
  } else {
    choice.name = OutputName::kUnknown;
  }
  return choice;
}

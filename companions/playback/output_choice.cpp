/*
 * output_choice.cpp - reading the output's name from QUINDEL_PLAYBACK:
 * "alsa", "alsa:NAME", "null", "wav:PATH"; unset or empty for the default.
 */
#include "output_choice.h"

#include <cstring>

namespace {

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
  } else if (std::strcmp(value, "alsa") == 0) {
    choice.name = OutputName::kDevice;
  } else if (const char *device = AfterPrefix(value, "alsa")) {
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

/*
 * container_choice.cpp - the container a file name asks for, by its
 * extension: ".mpg", ".ts", ".mkv" and ".mp4" in any case; anything else is the
 * plain audio stream.
 */
#include <cstring>

#include "mux_container.h"

namespace mux {
namespace {

bool SameIgnoringCase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b) {
    const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    if (x != *b)
      return false;
  }
  return *a == *b;
}

} // namespace

ContainerFormat FormatForPath(const char *path) {
  if (!path)
    return ContainerFormat::kPlain;
  const char *dot = std::strrchr(path, '.');
  if (!dot || std::strchr(dot, '/') || std::strchr(dot, '\\'))
    return ContainerFormat::kPlain;
  if (SameIgnoringCase(dot, ".mpg"))
    return ContainerFormat::kProgramStream;
  if (SameIgnoringCase(dot, ".ts"))
    return ContainerFormat::kTransportStream;
  if (SameIgnoringCase(dot, ".mkv"))
    return ContainerFormat::kMatroska;
  if (SameIgnoringCase(dot, ".mp4"))
    return ContainerFormat::kMp4;
  return ContainerFormat::kPlain;
}

} // namespace mux

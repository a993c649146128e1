/*
 * host_files.cpp - the host executable's directory and the paths of the
 * files the library keeps there (the diagnostic log, the silent frames).
 *
 * Paths are built in MAX_PATH buffers. A directory or a path that does not
 * fit whole is refused, never cut: a cut path would name another file.
 */
#include <cstdio>
#include <cstring>

#include "base/host_files.h"

bool GetHostDirectory(char *buffer) {
  char path[PLAT_MAX_PATH];
  buffer[0] = '\0';
  uint32_t length = PlatGetModuleFileName(path, PLAT_MAX_PATH);
  if (length == 0 || length >= PLAT_MAX_PATH)
    return false; // failed, or the path was cut to the buffer
  path[length] = '\0';
  /* The directory ends before the last separator; one at the very first
   * character does not count, so such a path yields the empty string. */
  char *last = std::strrchr(path + 1, PLAT_PATH_SEPARATOR);
  if (!last)
    return true;
  size_t directoryLength = static_cast<size_t>(last - path);
  std::memcpy(buffer, path, directoryLength);
  buffer[directoryLength] = '\0';
  return true;
}

bool BuildHostFilePath(char *buffer, size_t size, const char *name) {
  if (size == 0)
    return false;
  buffer[0] = '\0';
  char directory[PLAT_MAX_PATH];
  if (!GetHostDirectory(directory))
    return false;
  int length = std::snprintf(buffer, size, "%s%s%s", directory, PLAT_PATH_SEPARATOR_STR, name);
  if (length < 0 || static_cast<size_t>(length) >= size) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

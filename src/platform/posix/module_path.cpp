/*
 * module_path.cpp - GetModuleFileNameA(NULL, ...): the path of the host
 * executable, from /proc/self/exe.
 *
 * The library keeps its host files (the silent frames it reads, the
 * diagnostic log "AudioErr.txt" it writes) in the folder of that path. A
 * Linux host may name another folder in QUINDEL_HOST_DIR: the path is then
 * that folder and the executable's file name, so that a host installed
 * where its user cannot write (/usr/local/lib/quindel) gives each run a
 * folder of its own for the log.
 *
 * A path that does not fit the caller's buffer is cut to size - 1
 * characters, terminated, and size is returned, as Windows Vista and later
 * do; a null buffer or a size of 0 returns 0.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {
constexpr size_t kMaxExePath = 1 << 16;
}

extern "C" {

uint32_t PlatGetModuleFileName(char *buffer, uint32_t size) {
  if (!buffer || size == 0)
    return 0;
  // readlink does not say whether it cut the link short: grow until the
  // whole path and one byte more fit.
  for (size_t room = 512; room <= kMaxExePath; room *= 2) {
    char *path = static_cast<char *>(std::malloc(room));
    if (!path)
      return 0;
    ssize_t n = readlink("/proc/self/exe", path, room);
    if (n < 0) {
      std::free(path);
      return 0;
    }
    if (static_cast<size_t>(n) < room) {
      const char *folder = std::getenv("QUINDEL_HOST_DIR");
      if (folder && *folder) {
        // The folder, then the executable's name with its separator.
        size_t slash = static_cast<size_t>(n);
        while (slash > 0 && path[slash - 1] != '/')
          --slash;
        const char *name = path + (slash > 0 ? slash - 1 : 0);
        const size_t nameLength = static_cast<size_t>(path + n - name);
        const size_t folderLength = std::strlen(folder);
        char *joined = static_cast<char *>(std::malloc(folderLength + nameLength + 1));
        if (!joined) {
          std::free(path);
          return 0;
        }
        std::memcpy(joined, folder, folderLength);
        std::memcpy(joined + folderLength, name, nameLength);
        n = static_cast<ssize_t>(folderLength + nameLength);
        std::free(path);
        path = joined;
      }
      uint32_t length = static_cast<uint32_t>(n);
      uint32_t copied = length < size ? length : size - 1;
      std::memcpy(buffer, path, copied);
      buffer[copied] = '\0';
      std::free(path);
      return length < size ? length : size;
    }
    std::free(path);
  }
  return 0;
}

} // extern "C"

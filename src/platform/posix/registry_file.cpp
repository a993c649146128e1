/*
 * registry_file.cpp - reading the settings file: its path, its bytes (with
 * a size bound), and the text inside them (UTF-16LE decoded to UTF-8).
 */
#include "platform/posix/registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plat {
namespace {

void AppendUtf8(uint32_t c, std::string *out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

} // namespace

const char *RegistryFilePath() {
  const char *path = std::getenv(kRegistryPathVariable);
  return path && *path ? path : kDefaultRegistryPath;
}

// Only a regular file is read: a FIFO or a device named by the variable
// would block the open or never end. O_NONBLOCK keeps the open itself from
// waiting on a FIFO.
bool ReadRegistryFile(const char *path, std::string *bytes) {
  bytes->clear();
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) <= kMaxFileBytes;
  char chunk[16384];
  while (ok) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (bytes->size() + static_cast<size_t>(n) > kMaxFileBytes) // grew while read
      ok = false;
    else
      bytes->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  if (!ok)
    bytes->clear();
  return ok;
}

// Unpaired surrogates become U+FFFD; an odd last byte is dropped.
std::string_view DecodeScriptText(std::string_view file, std::string *storage) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(file[i]); };
  if (file.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
    return file.substr(3);
  if (file.size() < 2 || byte(0) != 0xFF || byte(1) != 0xFE)
    return file;
  storage->clear();
  storage->reserve(file.size());
  size_t units = file.size() / 2;
  for (size_t u = 1; u < units; ++u) {
    uint32_t c = byte(2 * u) | (byte(2 * u + 1) << 8);
    if (c >= 0xD800 && c < 0xDC00 && u + 1 < units) {
      uint32_t low = byte(2 * u + 2) | (byte(2 * u + 3) << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), storage);
        ++u;
        continue;
      }
    }
    AppendUtf8(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c, storage);
  }
  return *storage;
}

} // namespace plat

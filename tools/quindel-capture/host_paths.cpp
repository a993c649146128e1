/*
 * host_paths.cpp - the host directory's files.
 */
#include "host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host_backend.h"

namespace {

/* Bit rate to silent-frame length: the frame length at 44100 Hz. */
struct SilentRow {
  int32_t bitRate;
  size_t bytes;
};
constexpr SilentRow kSilentRows[] = {{64, 209},  {96, 313},  {112, 366}, {128, 418},  {160, 522},
                                     {192, 627}, {224, 731}, {256, 836}, {320, 1045}, {384, 1254}};

} // namespace

std::string ExecutableDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0)
    return ".";
  const std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::vector<uint8_t> LoadSilentFrame(int32_t bitRate) {
  std::vector<uint8_t> frame;
  for (const SilentRow &row : kSilentRows) {
    if (row.bitRate != bitRate)
      continue;
    char name[32];
    std::snprintf(name, sizeof name, "/mute%03d.mp2", bitRate);
    FILE *f = std::fopen((HostDirectory() + name).c_str(), "rb");
    if (!f)
      return frame;
    frame.resize(row.bytes);
    if (std::fread(frame.data(), 1, row.bytes, f) != row.bytes)
      frame.clear();
    std::fclose(f);
  }
  return frame;
}

std::string HostDirectory() {
  const char *folder = std::getenv("QUINDEL_HOST_DIR");
  return folder && *folder ? folder : ExecutableDirectory();
}

FileStamp StampOf(const std::string &path) {
  struct stat st;
  FileStamp s;
  if (stat(path.c_str(), &st) != 0)
    return s;
  s.exists = true;
  s.inode = st.st_ino;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

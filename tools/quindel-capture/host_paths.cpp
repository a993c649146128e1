/*
 * host_paths.cpp - the host directory's files.
 */
#include "host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host_backend.h"
#include "layer2_header.h"

namespace {

/* The first bytes of the file at path, as many as frame holds: false when
 * the file is missing or shorter. */
bool ReadSilentFile(const std::string &path, std::vector<uint8_t> *frame) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  const bool whole = std::fread(frame->data(), 1, frame->size(), f) == frame->size();
  std::fclose(f);
  return whole;
}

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

/* As the library chooses its frame: the host directory's file, then the
 * installed package's (where the library looks next on Linux), then the
 * built-in frame, which holds the generator's bytes. */
std::vector<uint8_t> LoadSilentFrame(int32_t bitRate) {
  std::vector<uint8_t> frame = Layer2SilentFrame(bitRate);
  if (frame.empty())
    return frame;
  char name[32];
  std::snprintf(name, sizeof name, "/mute%03d.mp2", static_cast<int>(bitRate));
  if (ReadSilentFile(HostDirectory() + name, &frame))
    return frame;
#ifdef QUINDEL_DATA_DIR
  if (ReadSilentFile(std::string(QUINDEL_DATA_DIR) + name, &frame))
    return frame;
#endif
  return Layer2SilentFrame(bitRate);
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

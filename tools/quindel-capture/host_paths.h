/*
 * host_paths.h - the files the library keeps in the host executable's
 * directory, as the host program finds them: the silent frames and the
 * diagnostic log.
 */
#ifndef QUINDEL_CAPTURE_HOST_PATHS_H
#define QUINDEL_CAPTURE_HOST_PATHS_H

#include <cstdint>
#include <string>
#include <vector>

/* The silent frame the library sends at this bit rate, found as the
 * library finds it: the first bytes of "mute%03d.mp2" in the host
 * directory, as many as one frame has, else of the installed package's
 * file, else the library's built-in frame; empty for a bit rate that has
 * none (no Layer II rate). */
std::vector<uint8_t> LoadSilentFrame(int32_t bitRate);

/* The library's host folder: $QUINDEL_HOST_DIR when set (the POSIX
 * platform takes it from there), else the executable's folder. */
std::string HostDirectory();

/* A file's identity and modification time, to tell whether a run wrote it. */
struct FileStamp {
  bool exists = false;
  uint64_t inode = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp &) const = default;
};
FileStamp StampOf(const std::string &path);

#endif

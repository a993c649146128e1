/*
 * output_files.cpp - checking and tidying the run's output files (see
 * output_files.h).
 */
#include "output_files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// "a.mp2" gives ".", "/a.mp2" gives "/" and "/x/a.mp2" gives "/x"; without the case for slash 0 a
// file in the root would get an empty folder.
std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* What a path names: an existing file by device and inode, else its
 * folder's device and inode and the name in it. */
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name; // for a file that does not exist yet
  // Compares all four fields. An existing file has an empty name, so two hard links to it are
  // equal; a file still to be made is told from its neighbours in the folder by name alone.
  bool operator==(const Identity &) const = default;
};

// Fills *id only on success. Nothing is created or opened here, so a refused run leaves no file
// behind.
bool Check(const OutputPath &out, Identity *id, std::string *error) {
  const std::string &path = out.path;
  const std::string prefix = std::string(out.option) + " " + path + ": ";
  struct stat st;
  // stat follows links, so a symbolic link and its target get the same identity.
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *error = prefix + "is a folder; name a file";
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      *error = prefix + "cannot be written (" + std::strerror(errno) + ")";
      return false;
    }
    *id = {true, st.st_dev, st.st_ino, ""};
    return true;
  }
  // Both errors mean that there is no such file yet, and the folder checks below find the exact
  // reason: for "/x/f/a" with f a plain file, ENOTDIR ends as "/x/f is not a folder". Other errors
  // are told as they are.
  if (errno != ENOENT && errno != ENOTDIR) {
    *error = prefix + std::strerror(errno);
    return false;
  }
  const std::string folder = FolderOf(path);
  if (stat(folder.c_str(), &st) != 0) {
    *error = prefix + "the folder " + folder + " does not exist";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = prefix + folder + " is not a folder";
    return false;
  }
  // Making a file in a folder takes search permission as well as write permission.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *error = prefix + "the folder " + folder + " is not writable (" + std::strerror(errno) + ")";
    return false;
  }
  *id = {false, st.st_dev, st.st_ino, NameOf(path)};
  return true;
}

} // namespace

bool CheckOutputPaths(const std::vector<OutputPath> &outputs, std::string *error) {
  std::vector<std::pair<const OutputPath *, Identity>> seen;
  for (const OutputPath &out : outputs) {
    if (out.path.empty())
      continue;
    Identity id;
    if (!Check(out, &id, error))
      return false;
    // Compares with each path accepted so far. "a.mp2" and "./a.mp2", neither existing, both give
    // the inode of "." and the name "a.mp2", and are refused.
    for (const auto &[other, otherId] : seen)
      if (otherId == id) {
        *error = std::string(other->option) + " " + other->path + " and " + out.option + " " +
                 out.path + " name the same file";
        return false;
      }
    // Keeps a pointer into outputs, which stays valid as the vector is not changed during the
    // loop.
    seen.emplace_back(&out, id);
  }
  return true;
}

bool IsEmptyFile(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool RemoveIfEmpty(const std::string &path) {
  return IsEmptyFile(path) && unlink(path.c_str()) == 0;
}

std::string WriteFailureCause(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return "the file has been removed";
  struct statvfs fs;
  // f_bavail counts the blocks open to ordinary users, so it can be 0 while some are still
  // reserved for root.
  if (S_ISREG(st.st_mode) && statvfs(path.c_str(), &fs) == 0 && fs.f_bavail == 0)
    return std::strerror(ENOSPC);
  if (S_ISCHR(st.st_mode))
    return "the device refused a write";
  return "a write failed";
}

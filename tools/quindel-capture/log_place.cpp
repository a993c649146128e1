/*
 * log_place.cpp - the run's host folder and the log's move (see
 * log_place.h).
 */
#include "log_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr const char *kLogName = "AudioErr.txt";
constexpr const char *kFolderPrefix = ".quindel-capture-";

std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsSilentFrameName(const std::string &name) {
  return name.size() == 11 && name.rfind("mute", 0) == 0 && name.compare(7, 4, ".mp2") == 0;
}

/* The silent-frame files of a folder: "mute" NNN ".mp2". */
std::vector<std::string> SilentFrameFiles(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return names;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (IsSilentFrameName(name))
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

void RemoveFolder(LogPlace *place) {
  if (place->folder.empty())
    return;
  for (const std::string &name : SilentFrameFiles(place->folder))
    unlink((place->folder + "/" + name).c_str());
  unlink((place->folder + "/" + kLogName).c_str());
  rmdir(place->folder.c_str());
  place->folder.clear();
}

/* The run that made a private folder, from its name (".quindel-capture-"
 * PID "-" six characters): 0 when the name is not one of ours. */
pid_t FolderOwnerPid(const std::string &name) {
  if (name.rfind(kFolderPrefix, 0) != 0)
    return 0;
  const std::string rest = name.substr(std::strlen(kFolderPrefix));
  char *end = nullptr;
  const long pid = std::strtol(rest.c_str(), &end, 10);
  if (end == rest.c_str() || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0)
    return 0;
  return static_cast<pid_t>(pid);
}

/* Removes a private folder that a run left behind when it was killed
 * (SIGKILL, a crash): one of ours by its name, a real folder (not a link)
 * of this user, whose run has ended, holding nothing but the links to the
 * silent-frame files and the log. Every step works on the folder opened
 * without following a link, so nothing outside it is touched. */
void RemoveStaleFolder(int parent, const std::string &name) {
  const pid_t pid = FolderOwnerPid(name);
  if (pid == 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH)
    return; // not ours, or its run may still go on
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat st;
  DIR *dir = fstat(fd, &st) == 0 && st.st_uid == geteuid() ? fdopendir(fd) : nullptr;
  if (!dir) {
    close(fd);
    return;
  }
  std::vector<std::string> names;
  bool onlyOurs = true;
  while (const dirent *entry = readdir(dir)) {
    const std::string file = entry->d_name;
    if (file == "." || file == "..")
      continue;
    onlyOurs = onlyOurs && (IsSilentFrameName(file) || file == kLogName);
    names.push_back(file);
  }
  if (onlyOurs)
    for (const std::string &file : names)
      unlinkat(fd, file.c_str(), 0);
  closedir(dir); // closes fd
  if (onlyOurs)
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

/* The private folders in folder that killed runs of this user left. */
void RemoveStaleFolders(const std::string &folder) {
  const int parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0)
    return;
  const int scan = dup(parent);
  DIR *dir = scan >= 0 ? fdopendir(scan) : nullptr;
  std::vector<std::string> candidates;
  while (dir) {
    const dirent *entry = readdir(dir);
    if (!entry)
      break;
    if (FolderOwnerPid(entry->d_name) != 0)
      candidates.push_back(entry->d_name);
  }
  if (dir)
    closedir(dir);
  else if (scan >= 0)
    close(scan);
  for (const std::string &name : candidates)
    RemoveStaleFolder(parent, name);
  close(parent);
}

} // namespace

std::string DefaultLogPath(const std::string &output) {
  if (output.empty())
    return kLogName;
  const std::string folder = FolderOf(output);
  return (output.find('/') == std::string::npos ? "" : folder + "/") + kLogName;
}

bool PrepareLogFolder(LogPlace *place, const std::string &hostFolder, std::string *error) {
  const std::string parent = FolderOf(place->path);
  RemoveStaleFolders(parent);
  std::string pattern =
      parent + "/" + kFolderPrefix + std::to_string(static_cast<long>(getpid())) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    *error = "cannot make the log's folder " + pattern + " (" + std::strerror(errno) + ")";
    return false;
  }
  place->folder = name.data();
  char absolute[4096];
  const bool found = realpath(hostFolder.c_str(), absolute) != nullptr;
  for (const std::string &file : found ? SilentFrameFiles(absolute) : std::vector<std::string>{}) {
    const std::string source = std::string(absolute) + "/" + file;
    // Copies, not links: the library reads its host folder's files only
    // when they are regular files of their own (it follows no link there).
    std::error_code failed;
    std::filesystem::copy_file(source, place->folder + "/" + file, failed);
    if (failed) {
      *error =
          "cannot copy the silent frames into " + place->folder + " (" + failed.message() + ")";
      RemoveFolder(place);
      return false;
    }
  }
  place->before = StampOf(place->path);
  return true;
}

namespace {

/* An exclusive lock on a folder for as long as it lives: runs that finish
 * at the same time look at the log's place and move their logs there one
 * after the other, so that neither takes the place the other has just
 * taken (both saw it as before and the second rename replaced the first
 * run's log). Advisory: it orders quindel-capture runs, nothing else. */
struct FolderLock {
  int fd = -1;
  explicit FolderLock(const std::string &folder)
      : fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd >= 0)
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    if (fd >= 0)
      close(fd); // the lock goes with the descriptor
  }
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;
};

} // namespace

bool FinishLog(LogPlace *place, std::string *written, std::string *note) {
  const std::string log = place->folder + "/" + kLogName;
  const FolderLock lock(FolderOf(place->path));
  bool moved = false;
  struct stat st;
  if (place->folder.empty() || stat(log.c_str(), &st) != 0) {
    *note = "not written: the library could not create it";
  } else if (st.st_size == 0) {
    *note = "nothing was logged (no file is left)";
  } else if (place->chosen || StampOf(place->path) == place->before) {
    moved = rename(log.c_str(), place->path.c_str()) == 0;
    if (moved)
      *written = place->path;
  } else {
    // Another run wrote the default place meanwhile: a free name beside it.
    const std::string stem = place->path.substr(0, place->path.size() - 4); // ".txt"
    for (int n = 2; n < 1000 && !moved; ++n) {
      const std::string candidate = stem + "-" + std::to_string(n) + ".txt";
      moved = link(log.c_str(), candidate.c_str()) == 0;
      if (moved)
        *written = candidate;
    }
  }
  if (!moved && note->empty())
    *note = "not moved to " + place->path + " (" + std::strerror(errno) + ")";
  RemoveFolder(place);
  return moved;
}

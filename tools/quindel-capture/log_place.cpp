/*
 * log_place.cpp - the run's host folder and the log's move (see
 * log_place.h).
 */
#include "log_place.h"

#include <dirent.h>
#include <limits.h>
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

std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/* The silent-frame files of a folder: "mute" NNN ".mp2". */
std::vector<std::string> SilentFrameFiles(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return names;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() == 11 && name.rfind("mute", 0) == 0 && name.compare(7, 4, ".mp2") == 0)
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

} // namespace

std::string DefaultLogPath(const std::string &output) {
  if (output.empty())
    return kLogName;
  const std::string folder = FolderOf(output);
  return (output.find('/') == std::string::npos ? "" : folder + "/") + kLogName;
}

bool PrepareLogFolder(LogPlace *place, const std::string &hostFolder, std::string *error) {
  std::string pattern = FolderOf(place->path) + "/.quindel-capture-XXXXXX";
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

bool FinishLog(LogPlace *place, std::string *written, std::string *note) {
  const std::string log = place->folder + "/" + kLogName;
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

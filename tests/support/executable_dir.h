/*
 * executable_dir.h - the folder of the running test executable, where the
 * build puts the silent-frame files and the other built programs.
 */
#ifndef QUINDEL_TESTS_EXECUTABLE_DIR_H
#define QUINDEL_TESTS_EXECUTABLE_DIR_H

#include <unistd.h>

#include <string>

/* The folder of /proc/self/exe, or "." when it cannot be read. */
inline std::string ExecutableDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0)
    return ".";
  std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

#endif

/*
 * seams.cpp - the wrapped clock, host path and file streams (seams.h).
 */
#include "faults/seams.h"

#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "support/fault_injector.h"

namespace {

/* ---- the clock ---- */
std::atomic<uint64_t> gJumpMs{0};

uint64_t RealNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

/* ---- the host directory ---- */
std::mutex gDirLock;
std::string gHostDir;

/* ---- the watched streams ---- */
enum class Kind { None, Dump, Log, Mute };

struct Watched {
  FILE *file = nullptr;
  Kind kind = Kind::None;
};

std::mutex gStreamLock;
Watched gStreams[16];

Kind KindOfPath(const char *path) {
  if (!path)
    return Kind::None;
  const char *slash = std::strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  if (std::strcmp(name, "AudioErr.txt") == 0)
    return Kind::Log;
  if (std::strncmp(name, "mute", 4) == 0 && std::strstr(name, ".mp2"))
    return Kind::Mute;
  if (std::strstr(name, seams::kDumpMark))
    return Kind::Dump;
  return Kind::None;
}

Kind KindOfStream(FILE *file) {
  std::lock_guard<std::mutex> g(gStreamLock);
  for (const Watched &w : gStreams)
    if (w.file == file && file)
      return w.kind;
  return Kind::None;
}

void Watch(FILE *file, Kind kind) {
  std::lock_guard<std::mutex> g(gStreamLock);
  for (Watched &w : gStreams)
    if (!w.file) {
      w = {file, kind};
      return;
    }
}

void Forget(FILE *file) {
  std::lock_guard<std::mutex> g(gStreamLock);
  for (Watched &w : gStreams)
    if (w.file == file)
      w = {};
}

} // namespace

void seams::JumpClock(uint32_t ms) {
  gJumpMs.fetch_add(ms);
}

void seams::SetHostDirectory(const std::string &dir) {
  std::lock_guard<std::mutex> g(gDirLock);
  gHostDir = dir;
}

int seams::OpenWatchedStreams() {
  std::lock_guard<std::mutex> g(gStreamLock);
  int n = 0;
  for (const Watched &w : gStreams)
    n += w.file != nullptr;
  return n;
}

extern "C" {

uint32_t __real_PlatGetModuleFileName(char *buffer, uint32_t size);
FILE *__real_fopen(const char *path, const char *mode);
size_t __real_fwrite(const void *data, size_t size, size_t count, FILE *file);
size_t __real_fread(void *data, size_t size, size_t count, FILE *file);
int __real_vfprintf(FILE *file, const char *format, va_list args);
int __real_fclose(FILE *file);

uint32_t __wrap_PlatGetTickCount(void) {
  const uint64_t ms = RealNs() * seams::kClockSpeed / 1000000u + gJumpMs.load();
  return static_cast<uint32_t>(ms);
}

void __wrap_PlatSleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  const uint64_t ns = static_cast<uint64_t>(ms) * 1000000u / seams::kSleepSpeed;
  timespec left{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
  while (nanosleep(&left, &left) != 0) {
  }
}

uint32_t __wrap_PlatGetModuleFileName(char *buffer, uint32_t size) {
  std::string dir;
  {
    std::lock_guard<std::mutex> g(gDirLock);
    dir = gHostDir;
  }
  if (dir.empty())
    return __real_PlatGetModuleFileName(buffer, size);
  if (!buffer || size == 0)
    return 0;
  const std::string path = dir + "/host";
  const size_t n = path.size() < size ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return path.size() < size ? static_cast<uint32_t>(n) : size;
}

FILE *__wrap_fopen(const char *path, const char *mode) {
  const Kind kind = KindOfPath(path);
  const FileFaultPoint point = kind == Kind::Dump  ? FILE_FAULT_OPEN_DUMP
                               : kind == Kind::Log ? FILE_FAULT_OPEN_LOG
                                                   : FILE_FAULT_OPEN_MUTE;
  if (kind != Kind::None && FileFaultShouldFail(point))
    return nullptr;
  FILE *file = __real_fopen(path, mode);
  if (file && kind != Kind::None)
    Watch(file, kind);
  return file;
}

size_t __wrap_fwrite(const void *data, size_t size, size_t count, FILE *file) {
  if (KindOfStream(file) == Kind::Dump && FileFaultShouldFail(FILE_FAULT_WRITE_DUMP))
    return 0;
  return __real_fwrite(data, size, count, file);
}

size_t __wrap_fread(void *data, size_t size, size_t count, FILE *file) {
  if (KindOfStream(file) == Kind::Mute && FileFaultShouldFail(FILE_FAULT_READ_MUTE))
    return 0;
  return __real_fread(data, size, count, file);
}

int __wrap_vfprintf(FILE *file, const char *format, va_list args) {
  if (KindOfStream(file) == Kind::Log && FileFaultShouldFail(FILE_FAULT_WRITE_LOG))
    return -1;
  return __real_vfprintf(file, format, args);
}

int __wrap_fclose(FILE *file) {
  Forget(file);
  return __real_fclose(file);
}

} // extern "C"

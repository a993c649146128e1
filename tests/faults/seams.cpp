/*
 * seams.cpp - the wrapped clock and host path (seams.h).
 */
#include "faults/seams.h"

#include <time.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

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

} // namespace

void seams::JumpClock(uint32_t ms) {
  gJumpMs.fetch_add(ms);
}

void seams::SetHostDirectory(const std::string &dir) {
  std::lock_guard<std::mutex> g(gDirLock);
  gHostDir = dir;
}

extern "C" {

uint32_t __real_PlatGetModuleFileName(char *buffer, uint32_t size);

uint32_t __wrap_PlatGetTickCount(void) {
  // Multiplying before dividing keeps the fraction of a millisecond: 1.5 ms of real time gives 12
  // ticks, not 8. The cast then wraps the count at 32 bits.
  const uint64_t ms = RealNs() * seams::kClockSpeed / 1000000u + gJumpMs.load();
  return static_cast<uint32_t>(ms);
}

void __wrap_PlatSleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  // PlatSleep(300) becomes 4,687,500 ns, about 4.7 ms of real time.
  const uint64_t ns = static_cast<uint64_t>(ms) * 1000000u / seams::kSleepSpeed;
  timespec left{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
  // An interrupted nanosleep writes the unslept time back into left, so the next round sleeps only
  // the rest.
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
  // One byte is kept for the terminator. With "/tmp/host" (9 characters) and size 5, four
  // characters are copied and 5 is returned; a result equal to size tells the caller that the path
  // was cut.
  const size_t n = path.size() < size ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return path.size() < size ? static_cast<uint32_t>(n) : size;
}

} // extern "C"

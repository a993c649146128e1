/*
 * clock.cpp - the millisecond tick count and Sleep.
 *
 * The tick count is the monotonic clock (time since boot, not changed by
 * setting the wall clock) in milliseconds, cut to 32 bits: it wraps after
 * about 49.7 days as GetTickCount does, so callers take differences as
 * unsigned 32-bit values. Sleep(0) gives up the rest of the time slice.
 */
#include <sched.h>
#include <time.h>

#include <cerrno>

#include "platform/platform.h"

extern "C" {

uint32_t PlatGetTickCount(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void PlatSleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec left;
  left.tv_sec = static_cast<time_t>(ms / 1000u);
  left.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
  // A signal cuts nanosleep short; sleep the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

} // extern "C"

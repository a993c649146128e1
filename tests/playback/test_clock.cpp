/*
 * test_clock.cpp - the tick counter under the playback library's tests.
 */
#include "playback/test_clock.h"

#include <atomic>
#include <chrono>

#include "platform/platform.h"

namespace {
// Supplies the PlatGetTickCount that the library reads: a counter the test sets and advances or,
// while real time is on, the steady clock in milliseconds. Both variables are atomic because
// threads read and move the clock at once.
std::atomic<uint32_t> gTick{0};
std::atomic<bool> gReal{false};
} // namespace

namespace testclock {
void Set(uint32_t ms) {
  gTick = ms;
}
void Advance(uint32_t ms) {
  gTick += ms;
}
void UseRealTime(bool real) {
  gReal = real;
}
} // namespace testclock

extern "C" uint32_t PlatGetTickCount(void) {
  if (gReal)
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  return gTick;
}

// The tick count: the monotonic clock in milliseconds cut to 32 bits, so
// that differences taken as unsigned 32-bit values survive the wrap.
#include <gtest/gtest.h>

#include <time.h>

#include "platform/platform.h"

namespace {

uint32_t MonotonicMsLow32() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

// The tick is the low 32 bits of the monotonic milliseconds (not an offset
// from process start, not saturated), so it wraps where GetTickCount does.
TEST(ClockTest, TickIsMonotonicMillisecondsModulo2To32) {
  uint32_t before = MonotonicMsLow32();
  uint32_t tick = PlatGetTickCount();
  uint32_t after = MonotonicMsLow32();
  EXPECT_LE(static_cast<uint32_t>(tick - before), static_cast<uint32_t>(after - before));
}

TEST(ClockTest, SleepAdvancesTheTickAtLeastThatLong) {
  uint32_t start = PlatGetTickCount();
  PlatSleep(60);
  uint32_t elapsed = PlatGetTickCount() - start;
  EXPECT_GE(elapsed, 59u); // ticks are truncated to whole milliseconds
  EXPECT_LT(elapsed, 10000u);
  PlatSleep(0); // yields, returns
}

// How callers measure across the wrap: the unsigned difference.
TEST(ClockTest, UnsignedDifferenceSpansTheWrap) {
  struct Case {
    uint32_t from, to, elapsed;
  } cases[] = {{0xFFFFFFF0u, 0x00000010u, 0x20u},
               {0xFFFFFFFFu, 0x00000000u, 1u},
               {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},
               {100u, 600u, 500u}};
  for (const Case &c : cases)
    EXPECT_EQ(static_cast<uint32_t>(c.to - c.from), c.elapsed) << c.from << " to " << c.to;
}

} // namespace

/*
 * paced_clock.cpp - a sample clock paced by the tick clock, for the
 * synthetic sources. The frames due after t milliseconds are
 * t * rate * (1 + ppm / 10^6) / 1000, so a positive ppm makes the source
 * run fast against the ticks. Tick differences are summed as unsigned
 * 32-bit steps, so the wrap of the tick counter does no harm. A latency
 * holds every frame back: the first is due that many milliseconds after
 * the start.
 */
#include "platform/posix/wavein/wavein_device.h"

namespace {

constexpr uint32_t kIdleSleepMs = 5; // when no frame is due yet

uint64_t FramesDue(const PacedClock *clock) {
  const uint64_t perMillion = static_cast<uint64_t>(1000000 + static_cast<int64_t>(clock->ppm));
  if (clock->elapsedMs <= clock->latencyMs)
    return 0;
  // 128 bits: the product passes 2^64 after a few days at 44100 Hz.
  const unsigned __int128 product =
      static_cast<unsigned __int128>(clock->elapsedMs - clock->latencyMs) * clock->rate *
      perMillion;
  return static_cast<uint64_t>(product / 1000000000u);
}

void Advance(PacedClock *clock) {
  uint32_t now = PlatGetTickCount();
  clock->elapsedMs += static_cast<uint32_t>(now - clock->lastTick);
  clock->lastTick = now;
}

} // namespace

void PacedClockStart(PacedClock *clock) {
  clock->lastTick = PlatGetTickCount();
  clock->elapsedMs = 0;
  clock->delivered = 0;
}

uint32_t PacedClockTake(PacedClock *clock, uint32_t maxFrames) {
  Advance(clock);
  if (FramesDue(clock) <= clock->delivered) {
    PlatSleep(kIdleSleepMs);
    Advance(clock);
  }
  const uint64_t due = FramesDue(clock) - clock->delivered;
  const uint32_t frames = due < maxFrames ? static_cast<uint32_t>(due) : maxFrames;
  clock->delivered += frames;
  return frames;
}

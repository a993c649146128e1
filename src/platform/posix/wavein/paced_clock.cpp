/*
 * paced_clock.cpp - a sample clock paced by the tick clock, for the
 * synthetic sources. The frames due after t milliseconds are
 * t * rate * (1 + ppm / 10^6) / 1000, so a positive ppm makes the source
 * run fast against the ticks. Tick differences are summed as unsigned
 * 32-bit steps, so the wrap of the tick counter does no harm. A latency
 * holds every frame back: the first is due that many milliseconds after
 * the start.
 *
 * The device's thread does not poll: before it reads, it asks how long
 * until the frames that fill the header being filled are due
 * (PacedClockWaitMs) and waits that long, or until a stop, reset or close
 * wakes it, so a paced source wakes it once per header, as a sound card
 * completes one buffer at a time. The wait is counted in ticks and made
 * on the steady clock at the rate the ticks have run since the start, so
 * it follows a tick count that runs faster than real time (a test's).
 */
#include <algorithm>
#include <chrono>

#include "platform/posix/wavein/wavein_device.h"

namespace {

constexpr uint64_t kLongestWaitMs = 60000;

uint64_t PerMillion(const PacedClock *clock) {
  return static_cast<uint64_t>(1000000 + static_cast<int64_t>(clock->ppm));
}

uint64_t FramesDue(const PacedClock *clock) {
  const uint64_t perMillion = PerMillion(clock);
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

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

void PacedClockStart(PacedClock *clock) {
  clock->startNs = SteadyNs();
  clock->lastTick = PlatGetTickCount();
  clock->elapsedMs = 0;
  clock->delivered = 0;
}

uint32_t PacedClockTake(PacedClock *clock, uint32_t maxFrames) {
  Advance(clock);
  const uint64_t due = FramesDue(clock) - clock->delivered;
  const uint32_t frames = due < maxFrames ? static_cast<uint32_t>(due) : maxFrames;
  clock->delivered += frames;
  return frames;
}

uint32_t PacedClockWaitMs(PacedClock *clock, uint32_t frames) {
  Advance(clock);
  const uint64_t wanted = clock->delivered + frames;
  if (FramesDue(clock) >= wanted)
    return 0;
  // The first whole millisecond t with (t - latency) * rate * perMillion
  // / 10^9 >= wanted.
  const unsigned __int128 perMs = static_cast<unsigned __int128>(clock->rate) * PerMillion(clock);
  if (perMs == 0)
    return static_cast<uint32_t>(kLongestWaitMs);
  const unsigned __int128 scaled = static_cast<unsigned __int128>(wanted) * 1000000000u;
  const uint64_t dueAt = clock->latencyMs + static_cast<uint64_t>((scaled + perMs - 1) / perMs);
  const uint64_t wait = dueAt > clock->elapsedMs ? dueAt - clock->elapsedMs : 0;
  // One more: the tick count read after the wait may still be a whole
  // millisecond short of it.
  return static_cast<uint32_t>(std::min(wait + 1, kLongestWaitMs));
}

int64_t PacedClockSteadyNs(const PacedClock *clock, uint32_t tickMs) {
  constexpr int64_t kMsNs = 1000000;
  const int64_t steady = SteadyNs() - clock->startNs;
  // Too early to tell the ticks' rate: a short wait, then look again.
  constexpr uint64_t kKnownAfterMs = 20;
  if (clock->elapsedMs < kKnownAfterMs || steady < static_cast<int64_t>(kKnownAfterMs) * kMsNs)
    return std::min<int64_t>(tickMs, kKnownAfterMs) * kMsNs;
  // The rate is known to about one tick in elapsedMs: a wait no longer
  // than what has elapsed misses its end by about a millisecond at most,
  // where one long wait on an early estimate (a late device's first
  // header) could miss it by tens. The loop comes back for the rest.
  const uint64_t step = std::min<uint64_t>(tickMs, clock->elapsedMs);
  const long double nsPerTick = static_cast<long double>(steady) / clock->elapsedMs;
  return static_cast<int64_t>(step * nsPerTick);
}

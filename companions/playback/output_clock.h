/*
 * output_clock.h - an output's clock on the platform's tick counter.
 *
 * Counts the milliseconds that the output has been playing since its first
 * frame, leaving out the time it was paused, and turns them into sample
 * frames at 44.1 per millisecond. It is advanced lazily: every call of the
 * library brings it up to the tick count of that moment, so no thread is
 * needed and on a simulated platform it runs on virtual time.
 */
#ifndef QUINDEL_PLAYBACK_OUTPUT_CLOCK_H
#define QUINDEL_PLAYBACK_OUTPUT_CLOCK_H

#include <cstdint>

struct OutputClock {
  bool running = false; // the first frame has come since Init or Reset
  bool paused = false;
  uint32_t lastTick = 0;
  uint64_t playedMs = 0;

  /* Back to "waiting for the first frame"; the pause stays. */
  void Stop() {
    running = false;
    playedMs = 0;
  }
  void Start(uint32_t now) {
    if (running)
      return;
    running = true;
    playedMs = 0;
    lastTick = now;
  }
  void Advance(uint32_t now) {
    if (running && !paused)
      playedMs += static_cast<uint32_t>(now - lastTick);
    lastTick = now;
  }
  void SetPaused(uint32_t now, bool pause) {
    Advance(now);
    paused = pause;
  }
  uint64_t SampleFrames() const { return playedMs * 441u / 10u; }
};

#endif

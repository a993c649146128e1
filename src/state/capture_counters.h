/*
 * capture_counters.h - a read-only view of the capture's counters, for
 * hosts and tests that run the library statically linked (the simulated
 * captures, the host program's simulation build) and report on a capture.
 *
 * Each value is read once, on the caller's thread, while the capture may be
 * running: a snapshot, not a consistent set. The accumulation block's fill
 * is the worker's own; read it where the worker is known to stand still (on
 * the simulated platform, from a sound-card observer) or after the stop.
 */
#ifndef QUINDEL_STATE_CAPTURE_COUNTERS_H
#define QUINDEL_STATE_CAPTURE_COUNTERS_H

#include <cstdint>

#include "state/capture_state.h"

struct CaptureCounters {
  int32_t insertedFrames = 0;       // sample frames the framer inserted since the start
  int32_t droppedFrames = 0;        // and dropped
  int32_t heldFrames = 0;           // sample frames in the framer's accumulation block
  int32_t chunkSamples = 0;         // the chunk size the drift controller chose
  int32_t skippedMonitorFrames = 0; // frames the monitor skipped to catch up
  int32_t monitorLag = 0;           // 1 while the monitor's lag check has found a lag
  int32_t lateStartFrames = 0;      // zero sample frames that covered a late first buffer
};

inline CaptureCounters ReadCaptureCounters() {
  constexpr auto relaxed = std::memory_order_relaxed;
  CaptureCounters c;
  c.insertedFrames = gState._iInsertedCount.load(relaxed);
  c.droppedFrames = gState._iDroppedCount.load(relaxed);
  c.heldFrames = gState._iAccumBytes / kSampleFrameBytes;
  c.chunkSamples = gState._iChunkSamples.load(relaxed);
  c.skippedMonitorFrames = gState._iSkippedFrames.load(relaxed);
  c.monitorLag = gState._bMonitorLag.load(relaxed);
  c.lateStartFrames = gState._iLateStartCovered.load(relaxed);
  return c;
}

#endif

/*
 * sync_meter.h - how far the audio that leaves the framer is from the wall
 * clock, over a simulated sound-card capture.
 *
 * The error is taken each time a captured buffer has passed through the
 * framer (when the library queues its header again): the sample frames that
 * have left the framer for captured audio (what reached the encoder plus
 * what the accumulation block still holds, after insertions and drops; the
 * start-up zero frame and the silent frames are not counted) less 44.1 times
 * the virtual milliseconds from the start of recording to that buffer's
 * completion. Taken at buffer ends, the buffering of the capture itself is
 * no error.
 *
 * The meter watches the simulated sound card's completions and counts the
 * frames that reach ENCODER_EncodeFrame, whichever encoder is linked: its
 * target wraps that symbol (-Wl,--wrap), so link the library statically.
 * Counted frames are those of recordings (the encoder gets no frames in a
 * preview with monitor playback).
 *
 * The figures are kept running, so a capture of any length costs constant
 * memory when the series is not kept (a week-long soak).
 */
#ifndef QUINDEL_SIM_CAPTURE_SYNC_METER_H
#define QUINDEL_SIM_CAPTURE_SYNC_METER_H

#include <cstdint>
#include <vector>

#include "platform/audio_format.h"

/* Buffers in the drift controller's first measuring period. */
constexpr uint64_t kFirstPeriodBuffers = 29;

struct SyncPoint {
  uint64_t buffer = 0;    // 1 for the first captured buffer
  double atMs = 0;        // its completion, from the start of recording
  int64_t frames = 0;     // sample frames that have left the framer by then
  double errorFrames = 0; // frames - 44.1 * atMs
  double ErrorMs() const { return errorFrames / kFramesPerMs; }
};

struct SyncReport {
  std::vector<SyncPoint> series;       // empty unless kept
  uint64_t buffers = 0;                // captured buffers that have passed the framer
  double lastErrorMs = 0;              // at the latest of them
  double maxAbsMs = 0;                 // over the whole capture
  double maxAbsMsAfterFirstPeriod = 0; // from the first controller run on
  double maxAbsMsInWindow = 0;         // the same, since SyncMeterNewWindow
  // Where every captured sample frame went.
  uint64_t capturedFrames = 0; // in the buffers the library processed
  uint64_t encodedFrames = 0;  // reached the encoder as captured audio
  int64_t heldFrames = 0;      // still in the accumulation block
  int64_t insertedFrames = 0;
  int64_t droppedFrames = 0;
  uint64_t lostFrames = 0;     // found no header queued at the device
  int64_t lateStartFrames = 0; // zero sample frames the library put before a late first buffer
  /* captured - (encoded + held - inserted + dropped - late start):
   * 0 when none is missing. */
  int64_t Unaccounted() const {
    return static_cast<int64_t>(capturedFrames) -
           (static_cast<int64_t>(encodedFrames) + heldFrames - insertedFrames + droppedFrames -
            lateStartFrames);
  }
};

enum class SyncSeries { kKeep, kDrop };

/* Starts watching; call before QUINDEL_StartCapture. */
void SyncMeterStart(SyncSeries series = SyncSeries::kKeep);
/* Starts a new window for maxAbsMsInWindow. */
void SyncMeterNewWindow();
/* The report so far; complete once the capture has stopped. */
SyncReport SyncMeterReport();
/* Hands every frame that reaches the encoder to observer (null: none), on
 * the encoding thread, before the encoder gets it. */
void SyncMeterObserveFrames(void (*observer)(const uint8_t *frame));
/* Stops watching. */
void SyncMeterStop();

#endif

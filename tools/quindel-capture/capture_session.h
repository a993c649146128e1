/*
 * capture_session.h - one capture, driven through the library's exports
 * exactly as a capture application drives them:
 *
 *   QUINDEL_Open; QUINDEL_StartCapture; (--monitor: QUINDEL_StartPlayPCM;
 *   capture card: QUINDEL_AddBuffers); QUINDEL_StartWaitEvent; the run's
 *   length passes, or Ctrl-C, or the library ends the capture itself;
 *   QUINDEL_UserStopWaitEvent and a wait on the host's event; the status
 *   variable; QUINDEL_Close.
 *
 * The multiplexer stream's output is the host's callback (frame_meter.h),
 * named through the multiplexer library before Open. When -o names a
 * container, the callback hands every frame on to the multiplexer stream
 * after it, whose output is that file, and --video feeds its pictures
 * (av_output.h).
 */
#ifndef QUINDEL_CAPTURE_CAPTURE_SESSION_H
#define QUINDEL_CAPTURE_CAPTURE_SESSION_H

#include <atomic>
#include <vector>

#include "capture_summary.h"
#include "host_options.h"
#include "sync_report_svg.h"

struct CaptureResult {
  CaptureSummary summary;
  std::vector<SyncPoint> points;    // the error's envelope (FrameMeter::Series)
  std::vector<SyncPoint> inset;     // the last points as taken
  double periodFrames = 0;          // sample frames of audio between two drift checks
  double bufferFrames = 0;          // sample frames of one captured buffer
  std::vector<AdjustSample> adjust; // empty when unknown
  std::string adjustNote;
};

/* Set by the signal watcher: stop the capture as a user stop. */
extern std::atomic<bool> gStopRequested;

/* Runs the capture; returns the exit code (0, or 1 for a failed capture,
 * whose one-line message is in result->summary.failure). */
int RunCapture(const HostOptions &options, const RunPlan &plan, CaptureResult *result);

#endif

/*
 * capture_run.h - one whole sound-card recording on the simulated platform:
 * the library's exports driven as a host drives them, for a given span of
 * virtual time, with the sync meter watching.
 *
 * For tests, benchmarks and host programs that link the library statically
 * (quindel_core) with quindel_platform_sim and the quindel_sim_capture
 * objects, and an encoder (the lean one of sim_outside.h, or a real one).
 * The one copy of a host's Open, start, run, stop and Close on simulated
 * time: a run that needs more of the host (its own calls during the
 * capture, a scope around every call) says so in the options.
 */
#ifndef QUINDEL_SIM_CAPTURE_CAPTURE_RUN_H
#define QUINDEL_SIM_CAPTURE_CAPTURE_RUN_H

#include <cstdint>
#include <functional>

#include "host_records.h"
#include "platform/sim/sim_control.h"
#include "state/capture_counters.h"
#include "sync_meter.h"

struct SimCaptureOptions {
  SimConfig sim;            // the sound card and the tick counter
  double seconds = 60;      // virtual seconds from the start to the stop
  int32_t bitRate = 128;    // kbit/s
  int32_t startDelayMs = 0; // StartParams.iStartDelay
  int32_t syncOffset = 0;   // StartParams.iSyncOffset
  int32_t muxEnable = 1;    // StartParams.bMuxEnable
  uint8_t muxStream = 0;    // OpenParams.byMuxStream
  const char *dumpFile = nullptr;
  // Settings, written to the simulated registry before the open.
  uint32_t playPcm = 0;
  uint32_t playPcmMethod = 0; // 0: flush then direct play; 1: ring replay
  uint32_t adjustAudio = 1;
  uint32_t dumpAudioData = 0; // 1: the diagnostic log "AudioErr.txt"
  // The host's part.
  bool startPlayPcm = false; // QUINDEL_StartPlayPCM right after the start
  double settleMs = 0;       // virtual time between the capture's end and the close
  SyncSeries series = SyncSeries::kKeep;
  void (*frameObserver)(const uint8_t *frame) = nullptr; // every frame the encoder gets
  // Runs in place of letting opt.seconds pass: the host's calls during the
  // capture (it lets the time pass itself).
  std::function<void()> during;
  // Runs each call of the harness into the library (a test may put a scope
  // around it); empty: the call is made directly.
  std::function<int32_t(const std::function<int32_t()> &call)> hostCall;
};

struct SimCaptureResult {
  int32_t openResult = -1;
  int32_t startResult = -1;
  int32_t stopResult = -1;  // QUINDEL_UserStopWaitEvent's
  int32_t closeResult = -1; // QUINDEL_Close's
  bool stopped = false;     // the host's event was set after the stop
  int32_t status = -1;      // the host's status variable at the end
  SyncReport sync;
  CaptureCounters counters; // when the capture had ended
};

/* Opens on the next whole virtual second, starts a recording, lets
 * opt.seconds of virtual time pass (or runs opt.during), stops, waits for
 * the end, lets opt.settleMs pass and closes.
 * The same options give the same series. Call from a thread that does
 * nothing else meanwhile (it lets time pass). */
SimCaptureResult SimRunCapture(const SimCaptureOptions &opt);

#endif

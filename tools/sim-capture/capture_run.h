/*
 * capture_run.h - one whole sound-card recording on the simulated platform:
 * the library's exports driven as a host drives them, for a given span of
 * virtual time, with the sync meter watching.
 *
 * For tests, benchmarks and host programs that link the library statically
 * (quindel_core) with quindel_platform_sim and the quindel_sim_capture
 * objects, and an encoder (the lean one of sim_outside.h, or a real one).
 */
#ifndef QUINDEL_SIM_CAPTURE_CAPTURE_RUN_H
#define QUINDEL_SIM_CAPTURE_CAPTURE_RUN_H

#include <cstdint>

#include "sync_meter.h"
#include "platform/sim/sim_control.h"

struct SimCaptureOptions {
  SimConfig sim;            // the sound card and the tick counter
  double seconds = 60;      // virtual seconds from the start to the stop
  int32_t bitRate = 128;    // kbit/s
  int32_t startDelayMs = 0; // StartParams.iStartDelay
  int32_t syncOffset = 0;   // StartParams.iSyncOffset
  int32_t muxEnable = 1;    // StartParams.bMuxEnable
  const char *dumpFile = nullptr;
  // Settings, written to the simulated registry before the open.
  uint32_t playPcm = 0;
  uint32_t adjustAudio = 1;
  uint32_t dumpAudioData = 0; // 1: the diagnostic log "AudioErr.txt"
};

struct SimCaptureResult {
  int32_t openResult = -1;
  int32_t startResult = -1;
  bool stopped = false; // the host's event was set after the stop
  int32_t status = -1;  // the host's status variable at the end
  SyncReport sync;
};

/* Opens on the next whole virtual second, starts a recording, lets
 * opt.seconds of virtual time pass, stops, waits for the end and closes.
 * The same options give the same series. Call from a thread that does
 * nothing else meanwhile (it lets time pass). */
SimCaptureResult SimRunCapture(const SimCaptureOptions &opt);

#endif

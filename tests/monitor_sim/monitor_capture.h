/*
 * monitor_capture.h - one sound-card recording with the monitor on, on the
 * simulated platform, driven as a host drives it.
 */
#ifndef QUINDEL_TESTS_MONITOR_SIM_MONITOR_CAPTURE_H
#define QUINDEL_TESTS_MONITOR_SIM_MONITOR_CAPTURE_H

#include <cstdint>

#include "platform/sim/sim_control.h"

struct MonitorCapture {
  SimConfig sim;
  double seconds = 10;        // virtual seconds from the start to the stop
  uint32_t playPcmMethod = 1; // 1: ring replay, 0: flush then direct play
  uint32_t adjustAudio = 1;
  bool startPlayPcm = true; // QUINDEL_StartPlayPCM right after the start
  double settleMs = 1000;   // virtual time between the capture's end and the close
};

struct MonitorCaptureResult {
  int32_t openResult = -1;
  int32_t startResult = -1;
  bool stopped = false;
  int32_t skippedFrames = -1; // the monitor's count when the capture ended
  int32_t lagFlag = -1;
};

/* Open, start, let the time pass, stop, wait for the end, close. The
 * playback library's output is what QUINDEL_PLAYBACK says. */
MonitorCaptureResult RunMonitorCapture(const MonitorCapture &c);

#endif

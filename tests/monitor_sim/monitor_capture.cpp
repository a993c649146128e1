/*
 * monitor_capture.cpp - one sound-card recording with the monitor on: the
 * simulated-capture harness with the monitor's settings and the test's
 * frame observer.
 */
#include "monitor_sim/monitor_capture.h"

#include "capture_run.h"
#include "monitor_sim/lean_outside.h"

MonitorCaptureResult RunMonitorCapture(const MonitorCapture &c) {
  SimCaptureOptions opt;
  opt.sim = c.sim;
  opt.seconds = c.seconds;
  opt.playPcm = 1;
  opt.playPcmMethod = c.playPcmMethod;
  opt.adjustAudio = c.adjustAudio;
  opt.startPlayPcm = c.startPlayPcm;
  opt.settleMs = c.settleMs;
  opt.series = SyncSeries::kDrop;
  opt.frameObserver = lean::ObserveEncodedFrame;
  const SimCaptureResult run = SimRunCapture(opt);
  MonitorCaptureResult r;
  r.openResult = run.openResult;
  r.startResult = run.startResult;
  r.stopped = run.stopped;
  r.skippedFrames = run.counters.skippedMonitorFrames;
  r.lagFlag = run.counters.monitorLag;
  return r;
}

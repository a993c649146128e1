/*
 * live_status.h - the one status line shown on a terminal while capturing:
 * elapsed against target, frames delivered, silent frames, the sync error
 * and, where known, the sample frames inserted and dropped. Rewritten in
 * place at most five times a second of real time, on standard error.
 */
#ifndef QUINDEL_CAPTURE_LIVE_STATUS_H
#define QUINDEL_CAPTURE_LIVE_STATUS_H

#include <chrono>

#include "frame_meter.h"

class LiveStatus {
public:
  LiveStatus(bool enabled, bool simulated, double targetSeconds);
  void Update(double elapsedMs, const FrameMeter &meter);
  /* Removes the line before the summary is printed. */
  void Clear();

private:
  bool enabled_;
  bool simulated_;
  double target_seconds_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

#endif

/*
 * live_status.h - the one status line shown on a terminal while capturing,
 * on standard error, redrawn in place at most five times a second of real
 * time: elapsed against target, the peak level of each channel in dBFS
 * since the last redraw (a bar and the figure), the sync error, the size
 * of the -o file, the pictures dropped so far when the run records video,
 * frames delivered and silent, the insertions and drops where known, and
 * the monitor's frames played when the run listens.
 *
 * The line never wraps: it is fitted to the terminal's width, read at each
 * redraw, by leaving out the least important parts (the order of
 * importance: time, levels, sync error and pictures dropped, output
 * size, monitor, frames, silent frames, counts), and it is cut as a last
 * resort.
 */
#ifndef QUINDEL_CAPTURE_LIVE_STATUS_H
#define QUINDEL_CAPTURE_LIVE_STATUS_H

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "frame_meter.h"
#include "level_meter.h"

struct LiveFigures {
  double elapsedMs = 0;
  const FrameMeter *meter = nullptr;
  LevelMeter *levels = nullptr;         // or null
  std::optional<int64_t> monitorPlayed; // frames, when the run listens
  std::optional<uint64_t> outputBytes;  // the -o file's size, when -o is given
  std::optional<uint64_t> videoDropped; // slots no picture filled, when there is video
};

class LiveStatus {
public:
  LiveStatus(bool enabled, bool simulated, double targetSeconds);
  void Update(const LiveFigures &figures);
  /* Removes the line before the summary is printed. */
  void Clear();

private:
  bool enabled_;
  bool simulated_;
  double target_seconds_;
  bool shown_ = false;
  double left_db_ = NAN, right_db_ = NAN; // no frame decoded yet
  std::chrono::steady_clock::time_point last_{};
};

/* The line for a terminal of width columns (without "\r" and the erase).
 * The levels are the peaks in dBFS, -inf for silence; NaN (before the
 * first frame) leaves them out. */
std::string StatusLine(const LiveFigures &f, double targetSeconds, bool simulated, double leftDb,
                       double rightDb, int width);

#endif

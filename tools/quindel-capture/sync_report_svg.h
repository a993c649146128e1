/*
 * sync_report_svg.h - a picture of one capture as plain SVG: the sync error
 * over time (its envelope, one column per pixel), the sample frames
 * inserted and dropped so far, and the chunk size the drift controller
 * chose, on one time axis, with the run's figures in the title.
 */
#ifndef QUINDEL_CAPTURE_SYNC_REPORT_SVG_H
#define QUINDEL_CAPTURE_SYNC_REPORT_SVG_H

#include <string>
#include <vector>

#include "frame_meter.h"

struct AdjustSample {
  double atMs = 0;
  int32_t inserted = 0, dropped = 0, chunk = 0;
};

struct ReportData {
  std::string title;    // first line
  std::string subtitle; // the figures
  double spanMs = 0;    // the time axis: 0 to spanMs
  std::vector<SyncPoint> points;
  std::vector<AdjustSample> adjust; // empty: unknown
  std::string adjustNote;           // shown when adjust is empty
};

std::string SyncReportSvg(const ReportData &data);

#endif

/*
 * sync_report_svg.h - a picture of one capture as plain SVG: the sync error
 * over time (its envelope, one column per pixel) with the controller's
 * bound, the sample frames inserted and dropped so far, and the chunk size
 * the drift controller chose, on one time axis, with the run's figures in
 * the title; for a run of more than three drift periods, an inset of the
 * last whole correction cycle with every point; for a run shorter than one
 * period, a note that the controller has not run yet.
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
  double periodMs = 0;              // one drift period of audio
  double boundMs = 0;               // the controller's bound, 0: unknown
  std::string boundNote;            // what the bound is made of
  double holdMs = 0;            // below -bound: the part of a frame the framer may hold, on its way
  std::vector<SyncPoint> inset; // the last points as taken, for one cycle
};

std::string SyncReportSvg(const ReportData &data);

/* "1.9 M", "25 k", "600", "-2.5": at most three significant figures. */
std::string TickLabel(double v);

/* The SVG drawn into a PNG file (librsvg and cairo); false with *error. */
bool WriteReportPng(const std::string &svg, const std::string &path, std::string *error);

#endif

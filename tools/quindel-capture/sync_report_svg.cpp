/*
 * sync_report_svg.cpp - drawing the capture report. Long captures have far
 * more points than pixels: each panel draws, per pixel column, the lowest
 * and the highest value that falls into it (the error's envelope) or the
 * last one (the counts and the chunk size, which only change in steps).
 */
#include "sync_report_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Builds the report as one SVG string. SyncReportSvg chooses the value range of each Panel, sets
// up one TimeAxis for the main panels and appends the fragments that the helpers return; the
// helpers share no changing state. SVG paints in document order, so grids are appended before the
// curves that must lie over them. Samples and points have to arrive in time order, because the
// step line and the cycle selection read the last entry as the latest.
constexpr double kWidth = 960;
constexpr double kHeight = 700, kHeightWithInset = 880;
constexpr double kLeft = 80, kRight = 930;
constexpr double kPlotWidth = kRight - kLeft;

// Y turns a value into a pixel row and flips it, since SVG rows grow downwards: lo lands on
// bottom, hi on top. With top 80, bottom 340, lo -10 and hi 10, the value 0 gives 340 - 0.5 * 260
// = 210. hi must differ from lo, or the division has no finite result, which is why callers widen
// their ranges by a margin.
struct Panel {
  double top, bottom; // pixels
  double lo, hi;      // values
  double Y(double v) const { return bottom - (v - lo) / (hi - lo) * (bottom - top); }
};

// One decimal is a tenth of a pixel and keeps long polylines short. SVG needs a point as the
// decimal mark, so the process's numeric locale must use one.
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// Works character by character, so the ampersands it writes are not escaped again. Quotes pass
// through unchanged: the result suits element content, not attribute values.
std::string Escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

/* A step of 1, 2 or 5 times a power of ten giving at most about six ticks. */
double TickStep(double span) {
  // An empty range would send log10 to minus infinity.
  if (span <= 0)
    return 1;
  // For a span of 20, raw is 3.33 and power 1; 1 and 2 are too small, so the step is 5 and gives
  // four intervals.
  const double raw = span / 6;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw)
      return m * power;
  // Reached if rounding leaves ten times power just below raw.
  return 10 * power;
}

// Only s is escaped; anchor and extra go into the tag as they are, so pass nothing but ready-made
// attributes there.
std::string Text(double x, double y, const std::string &s, const char *anchor = "start",
                 const char *extra = "") {
  return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" + anchor + "\" " + extra +
         ">" + Escape(s) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const char *style) {
  return "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" +
         Num(y2) + "\" " + style + "/>\n";
}

/* Horizontal grid lines with their labels. */
std::string YAxis(const Panel &p, const std::string &label) {
  std::string s;
  const double step = TickStep(p.hi - p.lo);
  // Starts at the first multiple of the step inside the panel. For -11 to 11 the step is 5 and the
  // ticks are -10, -5, 0, 5 and 10. The small tolerance keeps a tick that falls on hi when
  // repeated addition has carried v slightly past it.
  for (double v = std::ceil(p.lo / step) * step; v <= p.hi + step * 1e-9; v += step) {
    const double y = p.Y(v);
    // The sum may miss zero by a rounding error, so the darker zero line is chosen by closeness;
    // the label below gets an exact 0 for the same reason, or it could read as a tiny power of
    // ten.
    s += Line(kLeft, y, kRight, y,
              std::fabs(v) < step * 1e-9 ? "stroke=\"#888\"" : "stroke=\"#e4e4e4\"");
    s += Text(kLeft - 6, y + 4, TickLabel(std::fabs(v) < step * 1e-9 ? 0 : v), "end");
  }
  s += Text(kLeft, p.top - 8, label, "start", "font-weight=\"bold\"");
  s += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(p.top) + "\" width=\"" + Num(kPlotWidth) +
       "\" height=\"" + Num(p.bottom - p.top) + "\" fill=\"none\" stroke=\"#444\"/>\n";
  return s;
}

// X is a position in pixels, while Column is an index into the 850 pixel columns of the plot.
// Column clamps, because a sample at exactly spanMs would give 850, one past the last index, and a
// late sample would go further still.
struct TimeAxis {
  double spanMs;
  double unitMs;
  const char *unit;
  double X(double ms) const { return kLeft + ms / spanMs * kPlotWidth; }
  int Column(double ms) const {
    return std::clamp(static_cast<int>(ms / spanMs * kPlotWidth), 0,
                      static_cast<int>(kPlotWidth) - 1);
  }
};

TimeAxis MakeTimeAxis(double spanMs) {
  // At least 1 ms, so that X and Column never divide by zero for an empty run.
  TimeAxis t{std::max(spanMs, 1.0), 1000, "s"};
  if (spanMs > 3 * 3600e3) {
    t.unitMs = 3600e3;
    t.unit = "h";
  } else if (spanMs > 180e3) {
    t.unitMs = 60e3;
    t.unit = "min";
  }
  return t;
}

std::string XTicks(const TimeAxis &t, double top, double bottom, bool labels) {
  std::string s;
  const double span = t.spanMs / t.unitMs;
  const double step = TickStep(span);
  // Counts in the displayed unit and converts back for the position, so labels come out round. Ten
  // minutes give a span of 10, a step of 2 and ticks at 0, 2, 4, 6, 8 and 10 min.
  for (double v = 0; v <= span + step * 1e-9; v += step) {
    const double x = t.X(v * t.unitMs);
    s += Line(x, top, x, bottom, "stroke=\"#eeeeee\"");
    if (labels)
      s += Text(x, bottom + 16, TickLabel(v), "middle");
  }
  return s;
}

/* The last value of each column, as a step line. */
std::string StepLine(const TimeAxis &t, const Panel &p, const std::vector<AdjustSample> &samples,
                     const std::function<double(const AdjustSample &)> &value, const char *colour) {
  if (samples.empty())
    return "";
  std::string points;
  double lastY = p.Y(value(samples.front()));
  points += Num(kLeft) + "," + Num(lastY) + " ";
  // -1 means that no column has been entered yet, which keeps the first sample from closing one.
  int column = -1;
  double columnY = lastY;
  for (const AdjustSample &a : samples) {
    const int c = t.Column(a.atMs);
    // A column is written when the next one begins, so columnY then holds its last value. The two
    // points share one x: the line runs flat at the old height, then steps to the new one. Values
    // 0, 0, 5 in columns 10, 10, 12 stay at 0 up to x = 92 and rise there.
    if (c != column && column >= 0) {
      const double x = kLeft + column;
      points += Num(x) + "," + Num(lastY) + " " + Num(x) + "," + Num(columnY) + " ";
      lastY = columnY;
    }
    column = c;
    columnY = p.Y(value(a));
  }
  // The loop leaves the final column unwritten; it is added here, and the line then runs on to the
  // time of the last sample.
  const double x = kLeft + column;
  points += Num(x) + "," + Num(lastY) + " " + Num(x) + "," + Num(columnY) + " " +
            Num(t.X(samples.back().atMs)) + "," + Num(columnY) + " ";
  return "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
         "\" stroke-width=\"1.5\" points=\"" + points + "\"/>\n";
}

std::string ErrorEnvelope(const TimeAxis &t, const Panel &p, const std::vector<SyncPoint> &pts) {
  const int columns = static_cast<int>(kPlotWidth);
  // The infinities mark an empty column: lo stays above hi until a point falls in, and the drawing
  // loop skips such columns, so the line bridges gaps.
  std::vector<double> lo(columns, INFINITY), hi(columns, -INFINITY);
  for (const SyncPoint &s : pts) {
    const int c = t.Column(s.atMs);
    lo[c] = std::min(lo[c], s.errorMs);
    hi[c] = std::max(hi[c], s.errorMs);
  }
  std::string points;
  bool down = true;
  for (int c = 0; c < columns; ++c) {
    if (lo[c] > hi[c])
      continue;
    const double x = kLeft + c + 0.5;
    // Every drawn column turns the direction round, high to low and then low to high, so
    // neighbouring columns join at the same end instead of by a diagonal across the whole
    // envelope.
    const double a = down ? hi[c] : lo[c], b = down ? lo[c] : hi[c];
    points += Num(x) + "," + Num(p.Y(a)) + " " + Num(x) + "," + Num(p.Y(b)) + " ";
    down = !down;
  }
  std::string svg = "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.2\" points=\"" +
                    points + "\"/>\n";
  if (pts.size() <= 300) // few enough to mark each measurement
    for (const SyncPoint &s : pts)
      svg += "<circle cx=\"" + Num(t.X(s.atMs)) + "\" cy=\"" + Num(p.Y(s.errorMs)) +
             "\" r=\"2\" fill=\"#1f5fbf\"/>\n";
  return svg;
}

/* The last whole correction cycle: the points between the last two drift
 * checks, taken as the last periodMs of the points before the latest
 * one that is a whole period from the end. */
std::vector<SyncPoint> LastCycle(const std::vector<SyncPoint> &inset, double periodMs) {
  std::vector<SyncPoint> cycle;
  if (inset.empty() || periodMs <= 0)
    return cycle;
  // Measured back from the last point, with 2% to spare for points near the edge. With a period of
  // 10000 ms and a last point at 60000, points from 49800 on are kept.
  const double end = inset.back().atMs;
  for (const SyncPoint &p : inset)
    if (p.atMs >= end - periodMs * 1.02)
      cycle.push_back(p);
  return cycle;
}

// The cycle must not be empty, because its first and last points are read; SyncReportSvg asks for
// three or more. The panel has its own time scale, from the first point to the last, and so its
// own time labels.
std::string Inset(const std::vector<SyncPoint> &cycle, double top, double bottom) {
  std::string s;
  double lo = 0, hi = 0;
  for (const SyncPoint &p : cycle) {
    lo = std::min(lo, p.errorMs);
    hi = std::max(hi, p.errorMs);
  }
  // The half millisecond at the least gives a perfectly flat cycle a range of 1 ms to be drawn in.
  const double margin = std::max((hi - lo) * 0.1, 0.5);
  const Panel panel{top, bottom, lo - margin, hi + margin};
  s += YAxis(panel, "one correction cycle: the last drift period, every point (ms)");
  const double t0 = cycle.front().atMs, span = std::max(cycle.back().atMs - t0, 1.0);
  std::string points;
  for (const SyncPoint &p : cycle) {
    const double x = kLeft + (p.atMs - t0) / span * kPlotWidth;
    points += Num(x) + "," + Num(panel.Y(p.errorMs)) + " ";
    s += "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(panel.Y(p.errorMs)) +
         "\" r=\"2\" fill=\"#1f5fbf\"/>\n";
  }
  s +=
      "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1\" points=\"" + points + "\"/>\n";
  s += Text(kLeft, bottom + 16, Num(t0 / 1000) + " s");
  s += Text(kRight, bottom + 16, Num((t0 + span) / 1000) + " s", "end");
  return s;
}

} // namespace

// The sign is kept, but the magnitude picks the suffix. Thousands start at 10000, so 9999 stays in
// full and 25000 becomes 25 k. Below that, four figures are needed, as three would turn 1500 into
// 1.5e+03.
std::string TickLabel(double v) {
  char text[32];
  const double a = std::fabs(v);
  if (a >= 1e9)
    std::snprintf(text, sizeof text, "%.3g G", v / 1e9);
  else if (a >= 1e6)
    std::snprintf(text, sizeof text, "%.3g M", v / 1e6);
  else if (a >= 1e4)
    std::snprintf(text, sizeof text, "%.3g k", v / 1e3);
  else
    std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

std::string SyncReportSvg(const ReportData &d) {
  const TimeAxis t = MakeTimeAxis(d.spanMs);
  // One correction cycle, every point, once the run has had a few.
  const std::vector<SyncPoint> cycle = LastCycle(d.inset, d.periodMs);
  // Without a known period the cycle is empty, and a short run has no settled cycle to show. The
  // same flag picks the taller canvas, since the inset lies below the 700 pixels of the plain
  // report.
  const bool inset = d.periodMs > 0 && d.spanMs > 3 * d.periodMs && cycle.size() >= 3;
  const double height = inset ? kHeightWithInset : kHeight;
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) +
                  "\" height=\"" + Num(height) + "\" viewBox=\"0 0 " + Num(kWidth) + " " +
                  Num(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  s += Text(kLeft, 24, d.title, "start", "font-size=\"16\" font-weight=\"bold\"");
  s += Text(kLeft, 44, d.subtitle);

  // The sync error.
  double lo = 0, hi = 0;
  for (const SyncPoint &p : d.points) {
    lo = std::min(lo, p.errorMs);
    hi = std::max(hi, p.errorMs);
  }
  // The range takes in both bounds and the hold below the lower one, so the dashed lines fit even
  // when the error stays small. A bound of 20 with a hold of 24 gives -44 to 20, and the margin of
  // 5.12 widens it to -49.12 to 25.12.
  if (d.boundMs > 0) {
    lo = std::min(lo, -d.boundMs - d.holdMs);
    hi = std::max(hi, d.boundMs);
  }
  const double margin = std::max((hi - lo) * 0.08, 1.0);
  const Panel error{80, 340, lo - margin, hi + margin};
  s += XTicks(t, error.top, error.bottom, false);
  s += YAxis(error, "sync error (ms): above 0 the audio is ahead of the clock, below 0 behind");
  if (d.boundMs > 0) {
    for (double b : {d.boundMs, -d.boundMs})
      s += Line(kLeft, error.Y(b), kRight, error.Y(b),
                "stroke=\"#d08020\" stroke-dasharray=\"6,4\"");
    s += Text(kRight - 4, error.Y(d.boundMs) - 4,
              "the controller's bound, \u00b1" + Num(d.boundMs) + " ms: " + d.boundNote, "end",
              "fill=\"#a06010\"");
    if (d.holdMs > 0) {
      const double below = -d.boundMs - d.holdMs;
      s += Line(kLeft, error.Y(below), kRight, error.Y(below),
                "stroke=\"#d08020\" stroke-dasharray=\"2,4\"");
      s += Text(kRight - 4, error.Y(below) + 14,
                "down to " + Num(below) + " ms: up to one frame (" + Num(d.holdMs) +
                    " ms) of audio in the framer, on its way, not an error a video would show",
                "end", "fill=\"#a06010\"");
    }
  }
  if (d.points.empty())
    s += Text(kLeft + kPlotWidth / 2, (error.top + error.bottom) / 2,
              "no captured audio reached the multiplexer", "middle");
  else
    s += ErrorEnvelope(t, error, d.points);

  // The insertions and drops, and the chunk size.
  const Panel counts{390, 520, 0, 1};
  const Panel chunk{560, 640, 16, 104};
  // Tested before the samples, so a short run shows the note even when adjust has entries. An
  // unknown period does not count as short.
  const bool shortRun = d.periodMs > 0 && d.spanMs < d.periodMs;
  if (shortRun) {
    s += Text(kLeft + kPlotWidth / 2, counts.top + 60,
              "the run (" + Num(d.spanMs / 1000) + " s) is shorter than one drift period (" +
                  Num(d.periodMs / 1000) + " s of audio):",
              "middle", "font-size=\"15\"");
    s += Text(kLeft + kPlotWidth / 2, counts.top + 84,
              "the controller has not measured the drift yet, so nothing was inserted or dropped",
              "middle", "font-size=\"15\"");
  } else if (d.adjust.empty()) {
    s += Text(kLeft, counts.top + 40, d.adjustNote);
  } else {
    // Starting at 1 keeps the scale valid when nothing was inserted or dropped.
    double most = 1;
    for (const AdjustSample &a : d.adjust)
      most = std::max({most, static_cast<double>(a.inserted), static_cast<double>(a.dropped)});
    const Panel c{counts.top, counts.bottom, 0, most * 1.08};
    s += XTicks(t, c.top, c.bottom, false);
    s += YAxis(c, "sample frames inserted (green) and dropped (red) so far");
    s += StepLine(
        t, c, d.adjust, [](const AdjustSample &a) { return a.inserted; }, "#2a9d3a");
    s += StepLine(
        t, c, d.adjust, [](const AdjustSample &a) { return a.dropped; }, "#d03030");
    s += XTicks(t, chunk.top, chunk.bottom, false);
    // Labelled by hand, because the even steps of YAxis would miss these sizes.
    for (int size : {96, 48, 36, 24}) {
      s += Line(kLeft, chunk.Y(size), kRight, chunk.Y(size), "stroke=\"#e4e4e4\"");
      s += Text(kLeft - 6, chunk.Y(size) + 4, std::to_string(size), "end");
    }
    s += Text(kLeft, chunk.top - 8, "chunk size (sample frames)", "start", "font-weight=\"bold\"");
    s += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(chunk.top) + "\" width=\"" + Num(kPlotWidth) +
         "\" height=\"" + Num(chunk.bottom - chunk.top) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    s += StepLine(
        t, chunk, d.adjust, [](const AdjustSample &a) { return a.chunk; }, "#8a4fbf");
  }
  // Top and bottom are equal, so the grid lines have no length and just the labels show. It stands
  // outside the branches, so a report without samples keeps its time axis.
  s += XTicks(t, chunk.bottom, chunk.bottom, true);
  s += Text(kLeft + kPlotWidth / 2, chunk.bottom + 34,
            std::string("time since recording started (") + t.unit + ")", "middle");

  if (inset)
    s += Inset(cycle, 720, 850);
  return s + "</svg>\n";
}

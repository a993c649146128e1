// The host's multiplexer output: however long the run, it keeps a bounded
// envelope of the sync error that holds every extreme, the last points as
// they were, and the final and the largest error; the CSV gets every point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_meter.h"
#include "live_status.h"

namespace {

double gNowMs = 0;
double Now() {
  return gNowMs;
}

/* Delivers one frame per point, each a burst of its own, with the clock set
 * so that the point's error is error(i). */
void DeliverPoints(FrameMeter *meter, int points, double (*error)(int)) {
  const uint8_t frame[4] = {0xFF, 0xFD, 0, 0};
  for (int i = 1; i <= points; ++i) {
    gNowMs = i * 1152 / 44.1 - error(i);
    FrameMeter::Deliver(meter, 0, frame, sizeof frame);
    // The next frame comes after the gap: this one's point is taken then.
  }
  meter->Finish();
}

/* What the stop hands on (the recorded part of the buffer being filled,
 * with the part of a frame the framer keeps) is counted but makes no point:
 * the final error is the last whole buffer's, as a video on the same clock
 * shows it; a burst under way when the stop is asked is still one point. */
TEST(FrameMeter, WhatTheStopHandsOnIsCountedButMakesNoPoint) {
  // The stop's flush (6 frames of an 11.3-frame partial buffer) this long
  // after the last buffer's burst: beyond the gap that ends a burst, and
  // within it (a stop asked soon after a buffer came).
  for (double flushAfterMs : {300.0, 70.0, 20.0}) {
    FrameMeter meter;
    FrameMeterConfig c;
    c.nowMs = Now;
    c.gapMs = 100;
    meter.Configure(c);
    gNowMs = 0;
    meter.StartClock(0);
    const uint8_t frame[4] = {0xFF, 0xFD, 0, 0};
    // Two buffers of 20 frames, each arriving as a burst when it is full.
    for (int buffer = 1; buffer <= 2; ++buffer)
      for (int k = 0; k < 20; ++k) {
        gNowMs = buffer * 23040 / 44.1 + k * 0.01;
        if (buffer == 2 && k == 10)
          meter.StopAsked(); // during the second burst: it stays one point
        FrameMeter::Deliver(&meter, 0, frame, sizeof frame);
      }
    for (int k = 0; k < 6; ++k) {
      gNowMs = 2 * 23040 / 44.1 + 0.19 + flushAfterMs + k * 0.01;
      FrameMeter::Deliver(&meter, 0, frame, sizeof frame);
    }
    meter.Finish();
    EXPECT_EQ(meter.Frames(), 46u) << flushAfterMs;
    ASSERT_EQ(meter.PointCount(), 2u) << flushAfterMs;
    // Timed at the second burst's first frame, when that buffer was all there.
    EXPECT_NEAR(meter.LastPoint().errorMs, 0, 0.01) << flushAfterMs;
    EXPECT_EQ(meter.LastPoint().audioFrames, 40 * 1152) << flushAfterMs;
  }
}

/* The framer's fill as the sound-card source reports it after each buffer. */
int32_t gHeld = -1;
uint32_t gReports = 0;
int32_t Held(uint32_t *reports) {
  *reports = gReports;
  return gHeld;
}

/* After a late start the framer holds part of a frame at every buffer's
 * end: the meter adds the report that followed the point's buffer, and only
 * that one. A buffer of 20 frames arrives every 522 ms, the card's zero
 * cover 500 sample frames long, so that the audio is on time. */
TEST(FrameMeter, AddsThePartOfAFrameTheFramerHeldAfterThePointsBuffer) {
  constexpr int32_t kCover = 500;
  struct Case {
    const char *name;
    bool report;               // after each buffer
    int extraReportsBeforeEnd; // buffers without a whole frame (the stop's)
    double firstMs, lastMs;    // the two points' errors
  };
  const double wholeOnly = -kCover / 44.1;
  const std::vector<Case> cases = {
      {"reported after each buffer", true, 0, 0, 0},
      {"never reported (whole frames)", false, 0, wholeOnly, wholeOnly},
      {"a later buffer reported before the end", true, 1, 0, wholeOnly},
  };
  const uint8_t frame[4] = {0xFF, 0xFD, 0, 0};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    FrameMeter meter;
    FrameMeterConfig c;
    c.nowMs = Now;
    c.heldFrames = Held;
    c.insetPoints = 2;
    meter.Configure(c);
    gHeld = -1;
    gReports = 7; // reports of earlier captures
    gNowMs = 0;
    meter.StartClock(0);
    std::vector<double> errors;
    for (int buffer = 1; buffer <= 2; ++buffer) {
      gNowMs = (buffer * 23040 + kCover) / 44.1;
      for (int f = 0; f < 20; ++f)
        FrameMeter::Deliver(&meter, 0, frame, sizeof frame);
      if (k.report)
        gHeld = kCover, ++gReports;
    }
    for (int extra = 0; extra < k.extraReportsBeforeEnd; ++extra)
      gHeld = kCover + 300, ++gReports;
    meter.Finish();
    ASSERT_EQ(meter.PointCount(), 2u);
    EXPECT_NEAR(meter.LastPoint().errorMs, k.lastMs, 0.01);
    EXPECT_EQ(meter.LastPoint().audioFrames, 40 * 1152 + (k.lastMs == 0 ? kCover : 0));
    const std::vector<SyncPoint> points = meter.RecentPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].errorMs, k.firstMs, 0.01);
  }
}

double Wave(int i) {
  return 10 * std::sin(i / 500.0) + (i == 123457 ? 18 : 0) + (i == 7 ? -18 : 0);
}

TEST(FrameMeter, KeepsABoundedEnvelopeWithEveryExtreme) {
  FrameMeter meter;
  FrameMeterConfig c;
  c.nowMs = Now;
  c.gapMs = 5;
  c.seriesPoints = 4096;
  c.insetPoints = 60;
  // Of this process alone: other runs of the suite may share the folder.
  c.csvPath = testing::TempDir() + "frame_meter_test_" + std::to_string(getpid()) + ".csv";
  meter.Configure(c);
  gNowMs = 0;
  meter.StartClock(0);
  const int points = 300000;
  DeliverPoints(&meter, points, Wave);
  ASSERT_EQ(meter.PointCount(), static_cast<uint64_t>(points));
  const std::vector<SyncPoint> &series = meter.Series();
  EXPECT_LE(series.size(), 4096u + 2);
  EXPECT_GE(series.size(), 2048u);
  EXPECT_TRUE(
      std::is_sorted(series.begin(), series.end(),
                     [](const SyncPoint &a, const SyncPoint &b) { return a.atMs < b.atMs; }));
  const auto [lo, hi] =
      std::minmax_element(series.begin(), series.end(), [](const SyncPoint &a, const SyncPoint &b) {
        return a.errorMs < b.errorMs;
      });
  EXPECT_NEAR(lo->errorMs, Wave(7), 1e-6);
  EXPECT_NEAR(hi->errorMs, Wave(123457), 1e-6);
  EXPECT_NEAR(meter.LargestPoint().errorMs, Wave(123457), 1e-6);
  EXPECT_NEAR(meter.LastPoint().errorMs, Wave(points), 1e-6);
  const std::vector<SyncPoint> recent = meter.RecentPoints();
  ASSERT_EQ(recent.size(), 60u);
  for (int k = 0; k < 60; ++k)
    EXPECT_NEAR(recent[k].errorMs, Wave(points - 59 + k), 1e-6);
  std::string error;
  ASSERT_TRUE(meter.CloseCsv(&error)) << error;
  FILE *f = std::fopen(c.csvPath.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int lines = 0;
  for (int ch; (ch = std::fgetc(f)) != EOF;)
    lines += ch == '\n';
  std::fclose(f);
  std::remove(c.csvPath.c_str());
  EXPECT_EQ(lines, points + 1); // the header and every point
}

} // namespace

namespace {

// The status line's figures 1.0 s into a 60 s run: 40 frames delivered,
// each at a sync error of +3.25 ms.
LiveFigures FortyFramesAtSync(FrameMeter *meter) {
  FrameMeterConfig c;
  c.nowMs = Now;
  c.gapMs = 5;
  meter->Configure(c);
  gNowMs = 0;
  meter->StartClock(0);
  DeliverPoints(meter, 40, [](int) { return 3.25; });
  LiveFigures f;
  f.elapsedMs = 1044.9;
  f.meter = meter;
  return f;
}

// The status line gives up its least important parts first, never runs
// past the terminal's last column but one, and keeps the time whatever
// the width.
TEST(StatusLine, FitsEveryWidthLeavingTheLeastImportantOut) {
  FrameMeter meter;
  LiveFigures f = FortyFramesAtSync(&meter);
  f.monitorPlayed = 37;
  f.outputBytes = 0;
  const std::string wide = StatusLine(f, 60, false, -6.2, -7.9, 200);
  EXPECT_EQ(wide, "1.0/60.0 s  sync +3.2 ms  0 B  played 37  frames 40  silent 0") << wide;
  EXPECT_EQ(StatusLine(f, 60, false, -6.2, -7.9, 30), "1.0/60.0 s  sync +3.2 ms  0 B");
  EXPECT_EQ(StatusLine(f, 60, false, -6.2, -7.9, 12), "1.0/60.0 s");
  EXPECT_EQ(StatusLine(f, 60, true, -6.2, -7.9, 12), "1.0/60.0 s"); // cut, not left out
  for (int width = 1; width <= 200; ++width)
    EXPECT_LE(StatusLine(f, 60, true, -6.2, -7.9, width).size(),
              static_cast<size_t>(std::max(width - 1, 1)))
        << width;
  LevelMeter levels;
  f.levels = &levels;
  // The levels as a person reads them: a silent channel as "--", both
  // silent as "silence", and none before the first frame is decoded.
  EXPECT_EQ(
      StatusLine(f, 60, false, -6.2, -INFINITY, 200).find("L[####### ]  -6 R[        ]  -- dBFS"),
      12u);
  EXPECT_EQ(StatusLine(f, 60, false, -INFINITY, -INFINITY, 200)
                .find("  L[        ] R[        ] silence  sync"),
            10u);
  EXPECT_EQ(StatusLine(f, 60, false, NAN, NAN, 200), wide);
}

// With video the pictures dropped so far come right after the sync error:
// the loss shows while it happens, before the sizes and counts.
TEST(StatusLine, ShowsThePicturesDroppedAsTheyGrow) {
  FrameMeter meter;
  LiveFigures f = FortyFramesAtSync(&meter);
  f.outputBytes = 2400000;
  f.videoDropped = 0;
  EXPECT_EQ(StatusLine(f, 60, false, 0, 0, 200),
            "1.0/60.0 s  sync +3.2 ms  pictures dropped 0  2.4 MB  frames 40  silent 0");
  f.videoDropped = 28;
  EXPECT_EQ(StatusLine(f, 60, false, 0, 0, 50), "1.0/60.0 s  sync +3.2 ms  pictures dropped 28");
}

} // namespace

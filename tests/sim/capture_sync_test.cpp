/*
 * capture_sync_test.cpp - whole sound-card recordings on the simulated
 * clock: however fast or slow the sound card's clock runs, the audio that
 * leaves the framer stays within the controller's bound of the wall clock,
 * over an hour and over a day, and no captured sample frame goes missing.
 *
 * The bound, in sample frames, after the first measuring period:
 *   999                 the dead band: a pending adjustment below 1000 is
 *                       left alone, so that much error may stand;
 * + 668160 |p| / (1+p)  one period's drift (29 buffers of 23040 sample
 *                       frames at p parts of clock error), which builds up
 *                       before the next run of the controller measures it;
 * + 44.1 (g + j)        the tick counter's step g and the delivery jitter j
 *                       (ms): each period starts at the tick where the last
 *                       ended, so the measured time telescopes and only its
 *                       two ends are off, each by less than one step;
 * + 23040 |p| / (1+p)   the drift of the first buffer, which opens the first
 *                       period and is never measured;
 * + 2                   the expected count's fraction (carried on, below 1)
 *                       and rounding.
 * With a corrected pending adjustment of 1000 or more the framer acts at up
 * to 240 sample frames per buffer (chunks of 96), far faster than any of
 * these clocks drift (at most 23 per buffer), so the error only shrinks
 * while it corrects.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "capture_run.h"
#include "support/case_name.h"

namespace {

double BoundMs(double ppm, double granularityMs, double jitterMs) {
  const double p = std::fabs(ppm) * 1e-6;
  const double frames =
      999 + 668160 * p / (1 + p) + 44.1 * (granularityMs + jitterMs) + 23040 * p / (1 + p) + 2;
  return frames / 44.1;
}

struct Case {
  double ppm;
  double granularityMs;
  double jitterMs;
  double hours;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.ppm << "ppm_" << c.granularityMs << "ms_steps_" << c.jitterMs << "ms_jitter_" << c.hours
      << "h";
}

class CaptureSync : public ::testing::TestWithParam<Case> {};

TEST_P(CaptureSync, StaysWithinTheControllersBoundAndLosesNoFrame) {
  const Case c = GetParam();
  SimCaptureOptions opt;
  opt.sim.ppm = c.ppm;
  opt.sim.granularityMs = c.granularityMs;
  opt.sim.jitterMs = c.jitterMs;
  opt.sim.seed = 11;
  opt.seconds = c.hours * 3600;
  const SimCaptureResult r = SimRunCapture(opt);
  ASSERT_EQ(r.openResult, 0);
  ASSERT_EQ(r.startResult, 0);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 0);

  const SyncReport &s = r.sync;
  const double buffers = opt.seconds * 44100 * (1 + c.ppm * 1e-6) / 23040;
  EXPECT_NEAR(static_cast<double>(s.series.size()), buffers, 2.0);
  EXPECT_LE(s.maxAbsMsAfterFirstPeriod, BoundMs(c.ppm, c.granularityMs, c.jitterMs));
  // The controller did act: a whole period's drift at these clocks exceeds
  // the dead band within the first few periods.
  EXPECT_GT(s.insertedFrames + s.droppedFrames, 0);
  if (c.ppm > 0) {
    EXPECT_EQ(s.insertedFrames, 0);
  } else {
    EXPECT_EQ(s.droppedFrames, 0);
  }

  EXPECT_EQ(s.lostFrames, 0u);
  EXPECT_EQ(s.Unaccounted(), 0) << "captured " << s.capturedFrames << " encoded " << s.encodedFrames
                                << " held " << s.heldFrames << " inserted " << s.insertedFrames
                                << " dropped " << s.droppedFrames;
}

#ifndef QUINDEL_SIM_DAY
TEST(CaptureReplay, TheSameOptionsGiveTheSameSeries) {
  SimCaptureOptions opt;
  opt.sim.ppm = -700;
  opt.sim.granularityMs = 15.625;
  opt.sim.jitterMs = 8;
  opt.sim.seed = 5;
  opt.seconds = 600;
  const SyncReport a = SimRunCapture(opt).sync;
  const SyncReport b = SimRunCapture(opt).sync;
  ASSERT_EQ(a.series.size(), b.series.size());
  ASSERT_GT(a.series.size(), 1000u);
  for (size_t i = 0; i < a.series.size(); ++i) {
    ASSERT_EQ(a.series[i].atMs, b.series[i].atMs) << i;
    ASSERT_EQ(a.series[i].frames, b.series[i].frames) << i;
  }
  EXPECT_EQ(a.insertedFrames, b.insertedFrames);
}

INSTANTIATE_TEST_SUITE_P(Hour, CaptureSync,
                         ::testing::Values(Case{300, 1, 0, 1}, Case{-300, 1, 0, 1},
                                           Case{1000, 1, 0, 1}, Case{300, 15.625, 0, 1},
                                           Case{-300, 15.625, 0, 1}, Case{1000, 15.625, 0, 1},
                                           Case{-300, 15.625, 10, 1}),
                         PrintedCaseName());

#else
INSTANTIATE_TEST_SUITE_P(Day, CaptureSync,
                         ::testing::Values(Case{-500, 1, 0, 24}, Case{-500, 15.625, 0, 24}),
                         PrintedCaseName());
#endif

} // namespace

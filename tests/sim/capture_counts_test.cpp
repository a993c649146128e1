/*
 * capture_counts_test.cpp - the insertion and drop counts the library
 * reports to the platform as a capture ends (PlatGetCaptureCounts), which
 * a host reads instead of the diagnostic log: with the log off, they are
 * the library's own counters at the very end, also when the stop comes
 * while the framer is still working off a correction, and every captured
 * sample frame is accounted for with them.
 */
#include <gtest/gtest.h>

#include "capture_run.h"
#include "platform/platform.h"
#include "state/capture_counters.h"
#include "support/case_name.h"

namespace {

struct CountsCase {
  double ppm;     // the sound card's clock
  double seconds; // virtual seconds to the stop
};

void PrintTo(const CountsCase &c, std::ostream *os) {
  *os << c.ppm << "ppm_" << c.seconds << "s";
}

class ReportedCounts : public testing::TestWithParam<CountsCase> {};

TEST_P(ReportedCounts, AreTheLibrarysOwnAtTheEndWithTheLogOff) {
  SimCaptureOptions opt;
  opt.sim.ppm = GetParam().ppm;
  opt.seconds = GetParam().seconds;
  opt.dumpAudioData = 0;
  const SimCaptureResult r = SimRunCapture(opt);
  ASSERT_TRUE(r.stopped);
  ASSERT_EQ(r.status, 0);
  int32_t inserted = -1, dropped = -1;
  ASSERT_NE(PlatGetCaptureCounts(&inserted, &dropped), 0);
  const CaptureCounters library = ReadCaptureCounters();
  EXPECT_EQ(inserted, library.insertedFrames);
  EXPECT_EQ(dropped, library.droppedFrames);
  EXPECT_EQ(r.sync.Unaccounted(), 0);
  // The clock's sign decides which of the two the controller asked for.
  EXPECT_GT(opt.sim.ppm > 0 ? dropped : inserted, 1000);
  EXPECT_EQ(opt.sim.ppm > 0 ? inserted : dropped, 0);
}

// The first drift check comes after 29 buffers (about 15 s); at 20000 ppm
// the framer is still dropping at 20 s, and done long before 60 s.
INSTANTIATE_TEST_SUITE_P(Clocks, ReportedCounts,
                         testing::Values(CountsCase{20000, 20}, CountsCase{20000, 60},
                                         CountsCase{-20000, 20}, CountsCase{-3000, 120}),
                         PrintedCaseName());

} // namespace

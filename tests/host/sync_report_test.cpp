// The report's parts that a reader meets first: tick labels that read at a
// glance, the bound and the sign on the sync panel, the inset of one
// correction cycle for long runs and the note for a short one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "sync_report_svg.h"

namespace {

TEST(SyncReport, TickLabelsReadAtAGlance) {
  const struct {
    double value;
    const char *label;
  } cases[] = {{1900000, "1.9 M"}, {25000, "25 k"}, {9999, "9999"},    {600, "600"},
               {-2.5, "-2.5"},     {0, "0"},        {-40000, "-40 k"}, {2.5e9, "2.5 G"},
               {120000, "120 k"},  {1e6, "1 M"},    {0.125, "0.125"}};
  for (const auto &c : cases)
    EXPECT_EQ(TickLabel(c.value), c.label) << c.value;
}

ReportData ARun(double seconds, double periodMs) {
  ReportData d;
  d.spanMs = seconds * 1000;
  d.periodMs = periodMs;
  d.boundMs = 51.1;
  d.boundNote = "the dead band";
  for (double t = 0; t <= d.spanMs; t += 522)
    d.points.push_back({t, 0, 10 * std::fmod(t, periodMs) / periodMs, {}});
  d.inset.assign(d.points.end() - std::min<size_t>(d.points.size(), 60), d.points.end());
  return d;
}

TEST(SyncReport, ShowsTheBoundTheSignAndOneCycle) {
  const std::string svg = SyncReportSvg(ARun(120, 15150));
  EXPECT_NE(svg.find("the controller's bound, \u00b151.1 ms: the dead band"), std::string::npos);
  EXPECT_NE(svg.find("above 0 the audio is ahead of the clock, below 0 behind"), std::string::npos);
  EXPECT_NE(svg.find("one correction cycle"), std::string::npos);
  EXPECT_EQ(svg.find("shorter than one drift period"), std::string::npos);
}

TEST(SyncReport, SaysWhenTheRunIsShorterThanOnePeriod) {
  const std::string svg = SyncReportSvg(ARun(5, 15150));
  EXPECT_NE(svg.find("the run (5.0 s) is shorter than one drift period (15.2 s of audio)"),
            std::string::npos);
  EXPECT_EQ(svg.find("one correction cycle"), std::string::npos);
}

} // namespace

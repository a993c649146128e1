/*
 * sync_meter_test.cpp - the command's sync meter against the clapperboard
 * in the file it wrote: a card that starts late (0 to 2500 ms) leaves the
 * claps at one offset all through the recording, and the JSON's final sync
 * error is that offset within a few ms, on the simulated clock and on the
 * wall clock. Counted in whole frames, the meter read up to one frame
 * (26 ms) low after a late start, whose zero cover leaves the framer
 * holding part of a frame at every buffer's end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "av/av_file.h"
#include "host/host_test_support.h"

namespace {

constexpr double kAgreeMs = 5.0; // meter against claps

struct ClapTake {
  bool simulated = false;
  int latencyMs = 0;
  std::string path, out, err;
  pid_t pid = -1;
};

TEST(SyncMeter, AgreesWithTheClapperboardAfterALateStart) {
  struct Case {
    bool simulated;
    int latencyMs;
  };
  const std::vector<Case> cases = {{true, 0},    {true, 1000}, {true, 1500},
                                   {true, 2500}, {false, 0},   {false, 1500}};
  // All side by side: the real-time runs wait on the wall clock.
  std::vector<ClapTake> runs;
  for (const Case &c : cases) {
    const std::string dir = ScratchDir(std::string("sync-meter-") + (c.simulated ? "sim-" : "rt-") +
                                       std::to_string(c.latencyMs));
    ClapTake r{c.simulated, c.latencyMs, dir + "/clap.mpg", dir + "/run.json", dir + "/run.err"};
    std::vector<std::string> argv = {QUINDEL_CAPTURE};
    if (c.simulated)
      argv.push_back("--simulate");
    argv.insert(argv.end(), {"--device", "clap:every=2,latency=" + std::to_string(c.latencyMs),
                             "--video", "clap:every=2", "--video-size", "32x32", "--seconds", "7",
                             "-o", r.path, "--json", "-q"});
    r.pid = SpawnCommand(argv, r.out, r.err);
    runs.push_back(r);
  }
  for (const ClapTake &r : runs) {
    SCOPED_TRACE((r.simulated ? "simulated, card " : "real time, card ") +
                 std::to_string(r.latencyMs) + " ms late");
    ASSERT_EQ(WaitCommand(r.pid, 120000), 0) << ReadFile(r.err);
    const std::vector<Clap> claps = PairClaps(ReadAvFile(r.path, true), 2);
    ASSERT_GE(claps.size(), 2u);
    double sum = 0, lo = 1e9, hi = -1e9;
    for (const Clap &c : claps) {
      sum += c.OffsetMs();
      lo = std::min(lo, c.OffsetMs());
      hi = std::max(hi, c.OffsetMs());
    }
    const double offset = sum / static_cast<double>(claps.size());
    const std::string json = ReadFile(r.out);
    const double meter = JsonNumber(json, "sync_error_ms_final").value_or(1e9);
    std::printf("%s card %4d ms late: claps %.1f..%.1f ms, meter %.1f ms\n",
                r.simulated ? "simulated" : "real time", r.latencyMs, lo, hi, meter);
    EXPECT_NEAR(meter, offset, kAgreeMs) << json;
  }
}

} // namespace

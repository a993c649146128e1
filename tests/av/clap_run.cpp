/*
 * clap_run.cpp - running and reading a clapperboard recording (see
 * clap_run.h).
 */
#include "av/clap_run.h"

#include <cmath>

#include "host/host_test_support.h"

// Early and late claps count alike, by magnitude. Without claps the result is 0, the same as
// perfect sync, so the number of claps has to be checked separately.
double ClapRun::MaxAbsOffsetMs() const {
  double worst = 0;
  for (const Clap &c : claps)
    worst = std::max(worst, std::fabs(c.OffsetMs()));
  return worst;
}

ClapRun RunClapRecording(const std::string &path, int ppm, double seconds,
                         const std::string &deviceExtra, const std::vector<std::string> &extra) {
  // deviceExtra is joined straight onto the ppm value, so it must be empty or bring its own comma,
  // as ",latency=1500" does.
  std::vector<std::string> argv = {QUINDEL_CAPTURE,
                                   "--simulate",
                                   "--device",
                                   "clap:every=10,ppm=" + std::to_string(ppm) + deviceExtra,
                                   "--video",
                                   "clap:every=10",
                                   "--video-size",
                                   "32x32",
                                   "--seconds",
                                   std::to_string(seconds),
                                   "-o",
                                   path,
                                   "--json",
                                   "-q"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const CommandResult r = RunCommand(argv, 600000);
  ClapRun run;
  run.exitCode = r.exitCode;
  run.json = r.out;
  run.err = r.err;
  // Read whatever the exit code was, so callers check exitCode before relying on the claps.
  run.file = ReadAvFile(path, true);
  // The 10 must match every=10 in both clap specifications above.
  run.claps = PairClaps(run.file, 10);
  return run;
}

double ControllerBoundMs(double ppm) {
  const double p = std::fabs(ppm) * 1e-6;
  // Summed in sample frames, then divided by 44.1 per millisecond: 0 ppm gives 1045.1 frames or
  // 23.7 ms, 1000 ppm about 1735.6 or 39.4 ms.
  const double frames = 999 + 668160 * p / (1 + p) + 44.1 * 1.0 + 23040 * p / (1 + p) + 2;
  return frames / 44.1;
}

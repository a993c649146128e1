/*
 * clap_run.h - a clapperboard recording by the host program on the
 * simulated platform, read back: its JSON summary and each clap's
 * audio-to-video offset in the file.
 */
#ifndef QUINDEL_TESTS_AV_CLAP_RUN_H
#define QUINDEL_TESTS_AV_CLAP_RUN_H

#include <string>
#include <vector>

#include "av/av_file.h"

struct ClapRun {
  int exitCode = -1;
  std::string json, err;
  AvFile file;
  std::vector<Clap> claps;
  double MaxAbsOffsetMs() const;
};

/* quindel-capture --simulate with --device clap:every=10,ppm=P<device>
 * and --video clap:every=10 at 32x32 into path, plus extra arguments. */
ClapRun RunClapRecording(const std::string &path, int ppm, double seconds,
                         const std::string &deviceExtra, const std::vector<std::string> &extra);

/* The drift controller's bound on the audio's error against the clock
 * after its first measuring period, in ms, for a clock ppm off (1 ms tick
 * steps, no delivery jitter): the dead band, one period's drift, the tick
 * steps at the period's two ends, the first buffer's drift and the carried
 * fraction. */
double ControllerBoundMs(double ppm);

/* Half a frame at 25 frames a second: the video grid's rounding. */
constexpr double kHalfFrameMs = 20.0;

#endif

/*
 * drift_seams.h - what the drift controller calls, recorded: the tick it
 * reads, the sample-count operations (applied to _iAdjustSamples as the
 * framer's would be), the monitor lag check and the log writes.
 */
#ifndef QUINDEL_TESTS_DRIFT_SEAMS_H
#define QUINDEL_TESTS_DRIFT_SEAMS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace seams {

struct Adjust {
  bool increase; // QUINDEL_IncreaseSampleCount, else Decrease
  int32_t n;
  bool operator==(const Adjust &) const = default;
};

extern uint32_t tick; // what PlatGetTickCount returns
extern std::vector<Adjust> adjusts;
extern int monitorLagChecks;                 // UpdateMonitorLag calls
extern std::function<void()> duringLagCheck; // run inside UpdateMonitorLag
extern bool logOpen;
extern std::vector<std::string> logWrites; // one entry per formatted write
extern int errorStops;                     // RequestErrorStop calls

void Reset();

} // namespace seams

#endif

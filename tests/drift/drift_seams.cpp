/*
 * drift_seams.cpp - test-local definitions of what the drift controller
 * calls (see drift_seams.h).
 */
#include "drift_seams.h"

#include <cstdarg>
#include <cstdio>

#include "base/capture_stop.h"
#include "base/host_files.h"
#include "pipeline/monitor.h"
#include "platform/platform.h"
#include "quindel.h"
#include "state/capture_state.h"

namespace seams {
uint32_t tick = 0;
std::vector<Adjust> adjusts;
int monitorLagChecks = 0;
std::function<void()> duringLagCheck;
bool logOpen = false;
std::vector<std::string> logWrites;
int errorStops = 0;

// Runs from the drift fixture's SetUp, so nothing recorded by one test or loop pass reaches the
// next. Clearing duringLagCheck matters most: a hook left behind would go on changing
// _iAdjustSamples in later tests.
void Reset() {
  tick = 0;
  adjusts.clear();
  monitorLagChecks = 0;
  duringLagCheck = nullptr;
  logOpen = false;
  logWrites.clear();
  errorStops = 0;
}
} // namespace seams

extern "C" {
uint32_t PlatGetTickCount(void) {
  return seams::tick;
}

// Changes the pending count at once, because the dead band is judged on the sum: 600 pending plus
// an increase of 400 makes 1000, which opens it.
int32_t QUINDEL_CALL QUINDEL_IncreaseSampleCount(int32_t n) {
  seams::adjusts.push_back({true, n});
  gState._iAdjustSamples.fetch_add(n);
  return 0;
}

int32_t QUINDEL_CALL QUINDEL_DecreaseSampleCount(int32_t n) {
  seams::adjusts.push_back({false, n});
  gState._iAdjustSamples.fetch_sub(n);
  return 0;
}
}

void RequestErrorStop() {
  ++seams::errorStops;
}

void UpdateMonitorLag() {
  ++seams::monitorLagChecks;
  // Calling an empty std::function throws, and most tests set no hook.
  if (seams::duringLagCheck)
    seams::duringLagCheck();
}

bool LogIsOpen() {
  return seams::logOpen;
}

// Text beyond 511 characters is cut off.
void LogPrintf(const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  seams::logWrites.push_back(line);
}

/*
 * fault_injector.cpp - the countdown behind PlatFaultShouldFail for tests.
 *
 * Per point: the calls seen since FaultReset, and the arming (the call
 * count at which it was armed, n, and whether failures go on after the
 * nth call). One mutex guards it all; the platform's services call in from
 * any thread.
 */
#include "support/fault_injector.h"

#include <mutex>

namespace {

struct PointState {
  int calls = 0;       // calls since FaultReset
  int armedAt = 0;     // calls when armed
  int failAt = 0;      // n; 0 when not armed
  bool thenOn = false; // fail every call from the nth on
};

struct Injector {
  std::mutex lock;
  PointState points[PLAT_FAULT_COUNT];
};

Injector &TheInjector() {
  static Injector *injector = new Injector; // never destroyed: threads may outlive main
  return *injector;
}

bool ValidPoint(PlatFaultPoint point) {
  return point >= 0 && point < PLAT_FAULT_COUNT;
}

} // namespace

void FaultFailNth(PlatFaultPoint point, int n, bool fromThenOn) {
  if (!ValidPoint(point))
    return;
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  PointState &p = in.points[point];
  p.armedAt = p.calls;
  p.failAt = n > 0 ? n : 0;
  p.thenOn = fromThenOn;
}

void FaultReset() {
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  for (PointState &p : in.points)
    p = PointState{};
}

int FaultCalls(PlatFaultPoint point) {
  if (!ValidPoint(point))
    return 0;
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  return in.points[point].calls;
}

extern "C" bool PlatFaultShouldFail(PlatFaultPoint point) {
  if (!ValidPoint(point))
    return false;
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  PointState &p = in.points[point];
  int sinceArmed = ++p.calls - p.armedAt;
  if (p.failAt == 0)
    return false;
  return p.thenOn ? sinceArmed >= p.failAt : sinceArmed == p.failAt;
}

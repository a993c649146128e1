/*
 * fault_injector.cpp - the countdown behind PlatFaultShouldFail for tests.
 *
 * Per point: the calls seen since FaultReset, and the arming (the call
 * count at which it was armed, n, and whether failures go on after the
 * nth call). The file points are kept after the platform's, in the same
 * table. One mutex guards it all; the platform's services call in from any
 * thread.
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

constexpr int kPoints = static_cast<int>(PLAT_FAULT_COUNT) + static_cast<int>(FILE_FAULT_COUNT);

struct Injector {
  std::mutex lock;
  PointState points[kPoints];
};

Injector &TheInjector() {
  static Injector *injector = new Injector; // never destroyed: threads may outlive main
  return *injector;
}

bool ValidPoint(PlatFaultPoint point) {
  return point >= 0 && point < PLAT_FAULT_COUNT;
}

bool ValidPoint(FileFaultPoint point) {
  return point >= 0 && point < FILE_FAULT_COUNT;
}

int Slot(PlatFaultPoint point) {
  return static_cast<int>(point);
}

int Slot(FileFaultPoint point) {
  return static_cast<int>(PLAT_FAULT_COUNT) + static_cast<int>(point);
}

void Arm(int slot, int n, bool fromThenOn) {
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  PointState &p = in.points[slot];
  p.armedAt = p.calls;
  p.failAt = n > 0 ? n : 0;
  p.thenOn = fromThenOn;
}

int Calls(int slot) {
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  return in.points[slot].calls;
}

bool ShouldFail(int slot) {
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  PointState &p = in.points[slot];
  int sinceArmed = ++p.calls - p.armedAt;
  if (p.failAt == 0)
    return false;
  return p.thenOn ? sinceArmed >= p.failAt : sinceArmed == p.failAt;
}

} // namespace

void FaultFailNth(PlatFaultPoint point, int n, bool fromThenOn) {
  if (ValidPoint(point))
    Arm(Slot(point), n, fromThenOn);
}

void FaultFailNth(FileFaultPoint point, int n, bool fromThenOn) {
  if (ValidPoint(point))
    Arm(Slot(point), n, fromThenOn);
}

void FaultReset() {
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  for (PointState &p : in.points)
    p = PointState{};
}

int FaultCalls(PlatFaultPoint point) {
  return ValidPoint(point) ? Calls(Slot(point)) : 0;
}

int FaultCalls(FileFaultPoint point) {
  return ValidPoint(point) ? Calls(Slot(point)) : 0;
}

bool FileFaultShouldFail(FileFaultPoint point) {
  return ValidPoint(point) && ShouldFail(Slot(point));
}

extern "C" bool PlatFaultShouldFail(PlatFaultPoint point) {
  return ValidPoint(point) && ShouldFail(Slot(point));
}

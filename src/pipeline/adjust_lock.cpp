/*
 * adjust_lock.cpp - _csAdjustSamples, initialised on first use and kept for
 * the life of the library.
 */
#include "pipeline/adjust_lock.h"

#include "state/capture_state.h"

namespace {

/* The initialisation of a function-local static runs exactly once, even
 * when several threads arrive at the same time. */
PlatCriticalSection *AdjustLock() {
  static PlatCriticalSection *const lock = [] {
    PlatInitializeCriticalSection(&gState._csAdjustSamples);
    return &gState._csAdjustSamples;
  }();
  return lock;
}

} // namespace

void AdjustLockEnsure() {
  AdjustLock();
}
void AdjustLockEnter() {
  PlatEnterCriticalSection(AdjustLock());
}
void AdjustLockLeave() {
  PlatLeaveCriticalSection(AdjustLock());
}

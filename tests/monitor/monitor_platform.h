/*
 * monitor_platform.h - the platform under the monitor's tests: a tick
 * counter that moves only when a test sets it, and global memory that can
 * be made to fail at a chosen call and that counts its blocks.
 */
#ifndef QUINDEL_TESTS_MONITOR_MONITOR_PLATFORM_H
#define QUINDEL_TESTS_MONITOR_MONITOR_PLATFORM_H

#include <cstdint>

namespace testplat {

/* Back to tick 0, no failures, counters at 0 (live blocks stay counted). */
void Reset();
void SetTick(uint32_t ms);
void AdvanceTick(uint32_t ms);

/* The nth PlatGlobalAlloc (or PlatGlobalLock) from now fails; 0: none. */
void FailAllocAt(int n);
void FailLockAt(int n);

int LiveBlocks(); // allocated, not yet freed
int Allocations();
int Frees();

} // namespace testplat

#endif

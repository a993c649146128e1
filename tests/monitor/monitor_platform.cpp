/*
 * monitor_platform.cpp - the platform under the monitor's tests.
 */
#include "monitor/monitor_platform.h"

#include <atomic>
#include <cstdlib>

#include "platform/platform.h"

namespace {
// Atomic because tests call the monitor from several threads at once, and every Plat call below
// goes through this state.
std::atomic<uint32_t> gTick{0};
std::atomic<int> gFailAlloc{0};
std::atomic<int> gFailLock{0};
std::atomic<int> gLive{0};
std::atomic<int> gAllocs{0};
std::atomic<int> gFrees{0};

/* Counts a call down to a planned failure: true when this call fails. */
bool Fails(std::atomic<int> &countdown) {
  // A countdown of 3 lets two calls pass (3 to 2, 2 to 1) and fails the third as 1 becomes 0,
  // where it stays. A lost exchange reloads left, so two threads can't both take the 1.
  int left = countdown.load();
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}
} // namespace

namespace testplat {
void Reset() {
  gTick = 0;
  gFailAlloc = 0;
  gFailLock = 0;
  gAllocs = 0;
  gFrees = 0;
}
void SetTick(uint32_t ms) {
  gTick = ms;
}
void AdvanceTick(uint32_t ms) {
  gTick += ms;
}
void FailAllocAt(int n) {
  gFailAlloc = n;
}
void FailLockAt(int n) {
  gFailLock = n;
}
int LiveBlocks() {
  return gLive;
}
int Allocations() {
  return gAllocs;
}
int Frees() {
  return gFrees;
}
} // namespace testplat

extern "C" {
uint32_t PlatGetTickCount(void) {
  return gTick;
}

PlatHandle PlatGlobalAlloc(uint32_t size) {
  if (Fails(gFailAlloc))
    return nullptr;
  // A planned failure has returned by now and counts as neither an allocation nor a live block.
  ++gAllocs;
  ++gLive;
  return std::malloc(size);
}
void *PlatGlobalLock(PlatHandle mem) {
  // The handle is the block's own address, so unlocking has nothing to undo.
  return Fails(gFailLock) ? nullptr : mem;
}
int PlatGlobalUnlock(PlatHandle) {
  return 0;
}
PlatHandle PlatGlobalFree(PlatHandle mem) {
  ++gFrees;
  --gLive;
  std::free(mem);
  return nullptr;
}
}

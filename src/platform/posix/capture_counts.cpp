/*
 * capture_counts.cpp - the counts the library reports at the end of every
 * capture, kept for the host (platform.h): two atomics, written by the
 * library's worker thread and read by the host after its event is set
 * (setting and waiting on the event order the two).
 */
#include <atomic>

#include "platform/platform.h"

namespace {
std::atomic<int32_t> gInserted{0};
std::atomic<int32_t> gDropped{0};
std::atomic<int> gReported{0};
} // namespace

extern "C" {

void PlatReportCaptureCounts(int32_t inserted, int32_t dropped) {
  gInserted.store(inserted, std::memory_order_relaxed);
  gDropped.store(dropped, std::memory_order_relaxed);
  gReported.store(1, std::memory_order_release);
}

int PlatGetCaptureCounts(int32_t *inserted, int32_t *dropped) {
  if (!gReported.load(std::memory_order_acquire))
    return 0;
  if (inserted)
    *inserted = gInserted.load(std::memory_order_relaxed);
  if (dropped)
    *dropped = gDropped.load(std::memory_order_relaxed);
  return 1;
}

} // extern "C"

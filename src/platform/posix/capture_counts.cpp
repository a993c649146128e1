/*
 * capture_counts.cpp - the counts the library reports at the end of every
 * capture, kept for the host (platform.h): two atomics, written by the
 * library's worker thread and read by the host after its event is set
 * (setting and waiting on the event order the two); and the framer's fill
 * after each captured buffer, for the host's sync meter.
 */
#include <atomic>

#include "platform/platform.h"

namespace {
std::atomic<int32_t> gInserted{0};
std::atomic<int32_t> gDropped{0};
std::atomic<int> gReported{0};
// The framer's fill after the latest buffer and the count of reports in
// one value: written by the worker alone (so a load and a store make the
// count), read by the host's meter on the worker (inside a frame the worker
// delivers) and after the capture's end.
std::atomic<uint64_t> gHeldFrames{0};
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

void PlatReportHeldFrames(int32_t frames) {
  // The count of reports in the high half, the frames in the low half.
  const uint64_t reports = (gHeldFrames.load(std::memory_order_relaxed) >> 32) + 1;
  gHeldFrames.store(reports << 32 | static_cast<uint32_t>(frames), std::memory_order_relaxed);
}

int32_t PlatGetHeldFrames(uint32_t *reports) {
  const uint64_t value = gHeldFrames.load(std::memory_order_relaxed);
  if (reports)
    *reports = static_cast<uint32_t>(value >> 32);
  return value >> 32 == 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(value));
}

} // extern "C"

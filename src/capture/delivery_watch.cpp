/*
 * delivery_watch.cpp - the watch that notices a sound card gone silent.
 *
 * A device that fails without a word (its sound server died, its driver
 * hangs, it was unplugged and the platform does not say so) simply stops
 * completing buffers; the worker, which only runs for completions, would
 * then wait for ever. The watch is one thread per running capture, started
 * after the device, that sleeps on its stop event until the latest
 * completion (or the open) lies kDeviceSilentMs back: the capture then ends
 * with ERR_DEVICE_LOST. The limit is about ten buffer times and twice the
 * slowest first buffer seen from a sound server (2.4 s), so a slow start is
 * never taken for a lost device. The stop ends the watch before it closes
 * the device; a failed thread start leaves the capture without the watch
 * (the log says so).
 */
#include "base/capture_failure.h"
#include "base/host_files.h"
#include "capture/soundcard.h"
#include "capture/soundcard_internal.h"

namespace {

uint32_t PLAT_CALLBACK DeliveryWatchProc(void *) {
  PlatNameThread("quindel-watch");
  for (;;) {
    const uint32_t since =
        PlatGetTickCount() - gState._dwLastDeliveryTick.load(std::memory_order_relaxed);
    if (since >= kDeviceSilentMs) {
      ReportDeviceLost("no buffer completed for 5000 ms");
      return 0;
    }
    if (PlatWaitForSingleObject(gState._hDeliveryWatchStop, kDeviceSilentMs - since) !=
        PLAT_WAIT_TIMEOUT)
      return 0;
  }
}

} // namespace

void ReportDeviceLost(const char *why) {
  if (gState._bStopCapture.load(std::memory_order_seq_cst) != 0 ||
      gState._bDeviceFailed.exchange(1, std::memory_order_relaxed) != 0)
    return;
  LogPrintf("Error!!! Device lost: %s\n", why);
  EndCaptureWithFailure(ERR_DEVICE_LOST);
}

void StartDeliveryWatch() {
  StopDeliveryWatch();
  gState._dwLastDeliveryTick.store(PlatGetTickCount(), std::memory_order_relaxed);
  gState._hDeliveryWatchStop = PlatCreateEvent();
  if (gState._hDeliveryWatchStop == nullptr) {
    LogPrintf("Error!!! Device: no delivery watch\n");
    return;
  }
  uint32_t id = 0;
  gState._hDeliveryWatch = PlatCreateThread(DeliveryWatchProc, nullptr, &id);
  if (gState._hDeliveryWatch == nullptr) {
    LogPrintf("Error!!! Device: no delivery watch\n");
    PlatCloseHandle(gState._hDeliveryWatchStop);
    gState._hDeliveryWatchStop = nullptr;
  }
}

void StopDeliveryWatch() {
  if (gState._hDeliveryWatch != nullptr) {
    PlatSetEvent(gState._hDeliveryWatchStop);
    // The watch waits on nothing else and never blocks: it ends at once.
    PlatWaitForSingleObject(gState._hDeliveryWatch, kStopWaitMs);
    PlatCloseHandle(gState._hDeliveryWatch);
    gState._hDeliveryWatch = nullptr;
  }
  if (gState._hDeliveryWatchStop != nullptr) {
    PlatCloseHandle(gState._hDeliveryWatchStop);
    gState._hDeliveryWatchStop = nullptr;
  }
}

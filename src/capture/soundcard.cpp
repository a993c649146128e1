/*
 * soundcard.cpp - the pieces of the sound-card source that the start, the
 * callback and the stop share: finding a header among the twenty, and
 * closing the device with bounded waits.
 *
 * Closing: stop and reset the device, which hands every queued header back
 * marked done; wait until the headers that were queued show the done flag,
 * but never longer than kStopWaitMs in all, so that a device that keeps a
 * header cannot hold the worker; then close it, which unprepares the headers
 * in the close callback; a close refused is tried once more after another
 * reset. The handle is marked closed whatever the close answers, so that
 * the next start begins from a closed device.
 */
#include "capture/soundcard.h"
#include "base/host_files.h"
#include "capture/soundcard_internal.h"

int32_t FindHeaderIndex(const PlatWaveHdr *h) {
  for (int32_t i = 0; i < kWaveBuffers; ++i)
    if (gState._pWaveHdr[i] == h)
      return i;
  return -1;
}

namespace {

void WaitForHeadersDone(int32_t queuedHeaders) {
  const uint32_t start = PlatGetTickCount();
  for (int32_t i = 0; i < queuedHeaders; ++i) {
    while (!HeaderDone(gState._pWaveHdr[i])) {
      if (PlatGetTickCount() - start >= kStopWaitMs) {
        LogPrintf("Error!!! Stop: header %2ld not done after the reset\n", static_cast<long>(i));
        return;
      }
      PlatSleep(10);
    }
  }
}

} // namespace

void CloseCaptureDevice(int32_t queuedHeaders) {
  PlatWaveInStop(gState._hWaveIn);
  PlatWaveInReset(gState._hWaveIn);
  CloseResetCaptureDevice(queuedHeaders);
}

void CloseResetCaptureDevice(int32_t queuedHeaders) {
  PlatHandle device = gState._hWaveIn;
  WaitForHeadersDone(queuedHeaders);
  uint32_t result = PlatWaveInClose(device);
  if (result != PLAT_MMSYSERR_NOERROR) {
    // Headers still queued (a reset that gave nothing back): once more.
    PlatWaveInReset(device);
    result = PlatWaveInClose(device);
  }
  if (result != PLAT_MMSYSERR_NOERROR)
    LogPrintf("Error!!! waveInClose:%4ld\n", static_cast<long>(result));
  gState._hWaveIn = nullptr;
}

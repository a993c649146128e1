/*
 * soundcard_stop.cpp - the stop sequence of the sound-card source, run on
 * the worker thread.
 *
 * The stop raises _bStopCapture and waits until a completion has seen it
 * (_bCallbackIdle): completions come one at a time, so from then on no
 * callback touches the ring or the counters. The device still holds queued
 * headers and normally completes the next one within a buffer time (about
 * 522 ms); a device that completes nothing more is given kStopWaitMs, and
 * the stop then goes on all the same, so that the device is always reset and
 * closed. Headers still in the ring are neither passed on nor re-queued:
 * the stop empties the ring.
 */
#include "base/host_files.h"
#include "capture/soundcard.h"
#include "capture/soundcard_internal.h"
#include "extern/encoder.h"

namespace {

void WaitForCallbackIdle() {
  const uint32_t start = PlatGetTickCount();
  do {
    PlatSleep(1);
    if (gState._bCallbackIdle.load(std::memory_order_acquire) == 1)
      return;
  } while (PlatGetTickCount() - start < kStopWaitMs);
  LogPrintf("Error!!! Stop: no completion within %4ld ms\n", static_cast<long>(kStopWaitMs));
}

} // namespace

void PCMREC_Stop() {
  LogPrintf("PCMREC_Stop\n");
  gState._iPlayMode.store(0, std::memory_order_relaxed);
  gState._bStopCapture.store(1, std::memory_order_seq_cst);
  // Without a device no completion can acknowledge the flag.
  if (gState._hWaveIn == nullptr)
    return;
  WaitForCallbackIdle();
  CloseCaptureDevice(kWaveBuffers);
  // No completion pushes any more. The headers still in the ring are dropped
  // here, by its one consumer: a WM_CAPTURE_DATA posted before the stop and
  // handled after the host's event was set then finds the ring empty, and
  // never moves the read index while the next StartCapture resets the ring.
  PCMREC_ResetRing();
  ENCODER_Close();
  DumpFlush(); // a failure of the last writes is logged while the log is open
  LogClose();
}

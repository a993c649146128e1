/*
 * soundcard_stop.cpp - the stop sequence of the sound-card source, run on
 * the worker thread.
 *
 * Nothing recorded before the stop is lost, and the stop stays bounded:
 *  1. The delivery watch ends, so that a long stop is not taken for a
 *     silent device.
 *  2. _bStopCapture is raised, then the device is stopped: the buffer being
 *     filled comes back with what it holds (its recorded bytes), and the
 *     callback, which from now on counts and posts nothing, puts it into
 *     the ring (on whichever thread and however late the device delivers
 *     it). The reset hands every empty queued header back; the first
 *     completion to see the flag acknowledges it (_bCallbackIdle). The wait
 *     for it ends early once every header is back from the device (none
 *     left to complete), and never lasts beyond kStopWaitMs. Then the device
 *     is closed (bounded, soundcard.cpp): no completion comes after that.
 *  3. The completed buffers still in the ring, the partly filled one among
 *     them, go to the framer in whole chunks, as processing hands them on,
 *     and are not re-queued; the encoder, the dump file and the multiplexer
 *     get their frames before the encoder closes. After a refused frame
 *     (ERR_MUX) nothing more is handed on: the multiplexer takes nothing.
 *     What the framer holds short of one frame stays there.
 *  4. The monitor playback mode goes to 0 (the monitor got the flushed
 *     frames as it got every frame before); the ring is emptied, the
 *     encoder closed, the dump flushed, the log closed.
 *
 * The flush costs at most the encoding of the 20 buffers (about 10 s of
 * audio, a few hundred milliseconds of CPU); the waits stay bounded as
 * before.
 */
#include "base/host_files.h"
#include "capture/soundcard.h"
#include "capture/soundcard_internal.h"
#include "extern/encoder.h"
#include "quindel.h"

namespace {

bool AllHeadersBack() {
  for (int32_t i = 0; i < kWaveBuffers; ++i)
    if (gState._pWaveHdr[i] == nullptr || !HeaderDone(gState._pWaveHdr[i]))
      return false;
  return true;
}

void WaitForCallbackIdle() {
  const uint32_t start = PlatGetTickCount();
  do {
    PlatSleep(1);
    if (gState._bCallbackIdle.load(std::memory_order_acquire) == 1 || AllHeadersBack())
      return;
  } while (PlatGetTickCount() - start < kStopWaitMs);
  LogPrintf("Error!!! Stop: no completion within %4ld ms\n", static_cast<long>(kStopWaitMs));
}

/* The ring's buffers to the framer, oldest first. */
void FlushCompletedHeaders() {
  while (PlatWaveHdr *header = PCMREC_PopHeader())
    if (gState._iCaptureStatus.load(std::memory_order_relaxed) != ERR_MUX)
      PCMREC_PassHeader(header);
}

} // namespace

void PCMREC_Stop() {
  LogPrintf("PCMREC_Stop\n");
  StopDeliveryWatch();
  // Without a device no completion can acknowledge the flag.
  if (gState._hWaveIn == nullptr) {
    gState._iPlayMode.store(0, std::memory_order_relaxed);
    gState._bStopCapture.store(1, std::memory_order_seq_cst);
    return;
  }
  gState._bStopCapture.store(1, std::memory_order_seq_cst);
  PlatWaveInStop(gState._hWaveIn);
  PlatWaveInReset(gState._hWaveIn);
  WaitForCallbackIdle();
  CloseResetCaptureDevice(kWaveBuffers);
  // No completion pushes any more. The monitor plays what is handed on here
  // as it played every frame before, and stops after it.
  FlushCompletedHeaders();
  gState._iPlayMode.store(0, std::memory_order_relaxed);
  // A WM_CAPTURE_DATA posted before the stop and handled after the host's
  // event was set then finds the ring empty, and never moves the read index
  // while the next StartCapture resets the ring.
  PCMREC_ResetRing();
  ENCODER_Close();
  DumpFlush(); // a failure of the last writes is logged while the log is open
  LogClose();
}

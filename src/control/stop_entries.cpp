/*
 * stop_entries.cpp - the entry points that end a capture and the one that
 * hands the worker the host's event.
 *
 * Sound-card mode: a stop marks captured data as no longer to be processed
 * and posts WM_CAPTURE_STOP (once per capture, lifecycle.h); the worker runs
 * the stop sequence and sets the host's event. Driver mode: a stop sets the stop event, which ends
 * the wait loop on the worker; a user stop first stops the driver.
 */
#include "base/capture_stop.h"
#include "capture/driver.h"
#include "control/lifecycle.h"
#include "quindel.h"

namespace {

void PostToWorker(uint32_t message, uintptr_t wParam) {
  PlatPostThreadMessage(gState._dwWorkerThreadId.load(std::memory_order_relaxed), message, wParam,
                        0);
}

} // namespace

void RequestSoundCardStop() {
  int32_t state = gState._iStopRequest.load(std::memory_order_acquire);
  for (;;) {
    int32_t next = state == kStopNone       ? kStopPosted
                   : state == kStopStarting ? kStopDuringStart
                                            : state;
    if (next == state)
      return; // already posted, or left to StartCapture
    if (gState._iStopRequest.compare_exchange_weak(state, next, std::memory_order_acq_rel))
      break;
  }
  if (state == kStopNone)
    PostToWorker(WM_CAPTURE_STOP, 0);
}

extern "C" int32_t QUINDEL_CALL QUINDEL_StartWaitEvent(QuindelHandle event) {
  PostToWorker(WM_CAPTURE_WAIT, reinterpret_cast<uintptr_t>(event));
  return ERR_NONE;
}

extern "C" int32_t QUINDEL_CALL QUINDEL_UserStopWaitEvent(void) {
  if (SoundCardMode()) {
    gState._bStopProcessing.store(1, std::memory_order_relaxed);
    RequestSoundCardStop();
  } else {
    StopDriverCapture();
    PlatSetEvent(gState._hStopEvent);
  }
  return ERR_NONE;
}

/* Also asked for by delivery when the multiplexer refuses a frame. */
void RequestErrorStop() {
  gState._bErrorStop.store(1, std::memory_order_relaxed);
  gState._bStopProcessing.store(1, std::memory_order_relaxed);
  if (SoundCardMode())
    RequestSoundCardStop();
  else
    PlatSetEvent(gState._hStopEvent);
}

extern "C" int32_t QUINDEL_CALL QUINDEL_ErrorStopWaitEvent(void) {
  RequestErrorStop();
  return ERR_NONE;
}

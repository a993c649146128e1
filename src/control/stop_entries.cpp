/*
 * stop_entries.cpp - the entry points that end a capture and the one that
 * hands the worker the host's event.
 *
 * Sound-card mode: a stop marks captured data as no longer to be processed
 * and posts WM_CAPTURE_STOP (once per running capture, lifecycle.h); the
 * worker runs the stop sequence and sets the host's event. Driver mode: a
 * stop sets the stop event, which ends the wait loop on the worker; a user
 * stop first stops the driver.
 *
 * A stop asked for when the capture has already ended, or before any
 * capture, still sets the host's saved event, in both modes: it posts a
 * WM_CAPTURE_STOP tagged with the capture's serial, whose common tail sets
 * it (lifecycle.h). Driver mode handles only such tagged stops; one with
 * wParam 0 changes nothing there.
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

bool DriverCaptureActive() {
  return gState._bDriverCaptureActive.load(std::memory_order_acquire) != 0;
}

} // namespace

uint32_t BeginCaptureSerial() {
  uint32_t serial = gState._dwCaptureSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (serial == 0) // 0 is the untagged stop
    serial = gState._dwCaptureSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
  return serial;
}

void PostTaggedStop() {
  PostToWorker(WM_CAPTURE_STOP, gState._dwCaptureSerial.load(std::memory_order_acquire));
}

void RequestSoundCardStop() {
  int32_t state = gState._iStopRequest.load(std::memory_order_acquire);
  for (;;) {
    if (state == kStopIdle) {
      PostTaggedStop(); // no capture runs: the tail alone
      return;
    }
    int32_t next = state == kStopNone       ? kStopPosted
                   : state == kStopStarting ? kStopDuringStart
                                            : state;
    if (next == state)
      return; // already posted, or left to StartCapture
    if (gState._iStopRequest.compare_exchange_weak(state, next, std::memory_order_acq_rel))
      break;
  }
  if (state == kStopNone)
    PostTaggedStop();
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
    if (!DriverCaptureActive())
      PostTaggedStop(); // the capture has ended: its tail once more
  }
  return ERR_NONE;
}

/* Also asked for by delivery when the multiplexer refuses a frame. */
void RequestErrorStop() {
  gState._bErrorStop.store(1, std::memory_order_relaxed);
  gState._bStopProcessing.store(1, std::memory_order_relaxed);
  if (SoundCardMode()) {
    RequestSoundCardStop();
  } else {
    PlatSetEvent(gState._hStopEvent);
    if (!DriverCaptureActive())
      PostTaggedStop();
  }
}

extern "C" int32_t QUINDEL_CALL QUINDEL_ErrorStopWaitEvent(void) {
  RequestErrorStop();
  return ERR_NONE;
}

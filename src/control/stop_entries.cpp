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

uint32_t NextCaptureSerial(uint32_t serial) {
  return serial + 1 == 0 ? 1 : serial + 1; // 0 is the untagged stop
}

uint32_t BeginCaptureSerial() {
  uint32_t serial = gState._dwCaptureSerial.fetch_add(1, std::memory_order_seq_cst) + 1;
  if (serial == 0)
    serial = gState._dwCaptureSerial.fetch_add(1, std::memory_order_seq_cst) + 1;
  return serial;
}

uint32_t CaptureAnsweredNow() {
  const uint32_t current = gState._dwCaptureSerial.load(std::memory_order_seq_cst);
  if (CaptureEnded(current) && gState._dwSignalledSerial.load(std::memory_order_seq_cst) == current)
    return NextCaptureSerial(current); // its end has been told: the next one
  return current;
}

void PostTaggedStop() {
  PostToWorker(WM_CAPTURE_STOP, gState._dwCaptureSerial.load(std::memory_order_seq_cst));
}

/* The serial is read before the state: a stop that reads the serial of a
 * capture StartCapture has begun finds it starting (lifecycle.h). */
bool RequestSoundCardStop() {
  const uint32_t serial = gState._dwCaptureSerial.load(std::memory_order_seq_cst);
  int32_t state = gState._iStopRequest.load(std::memory_order_seq_cst);
  for (;;) {
    if (state == kStopIdle) {
      PostToWorker(WM_CAPTURE_STOP, serial); // no capture runs: the answer alone
      return false;
    }
    const int32_t next = state == kStopNone       ? kStopPosted
                         : state == kStopStarting ? kStopDuringStart
                                                  : state;
    if (next == state ||
        gState._iStopRequest.compare_exchange_weak(state, next, std::memory_order_seq_cst))
      break;
  }
  // The capture's data is no longer processed; marked after the state was
  // found, so that a stop that found no capture leaves the next one alone.
  gState._bStopProcessing.store(1, std::memory_order_seq_cst);
  if (state == kStopNone)
    PostTaggedStop();
  return true;
}

namespace {

/* Driver mode: the stop event ends the wait loop of a running capture; a
 * stop that finds none posts a message that answers it. The stop event is
 * set in both cases, so that a wait loop never waits without end after a
 * capture has ended. */
void RequestDriverStop(bool error) {
  const uint32_t serial = gState._dwCaptureSerial.load(std::memory_order_seq_cst);
  if (DriverCaptureActive()) {
    if (error)
      gState._bErrorStop.store(1, std::memory_order_seq_cst);
    PlatSetEvent(gState._hStopEvent);
    return;
  }
  PlatSetEvent(gState._hStopEvent);
  PostToWorker(WM_CAPTURE_STOP, serial); // the capture has ended: the answer alone
}

} // namespace

/* The event answers the capture it is handed over for (lifecycle.h): the
 * message carries that capture's serial in its lParam. */
extern "C" int32_t QUINDEL_CALL QUINDEL_StartWaitEvent(QuindelHandle event) {
  PlatPostThreadMessage(gState._dwWorkerThreadId.load(std::memory_order_relaxed), WM_CAPTURE_WAIT,
                        reinterpret_cast<uintptr_t>(event), CaptureAnsweredNow());
  return ERR_NONE;
}

extern "C" int32_t QUINDEL_CALL QUINDEL_UserStopWaitEvent(void) {
  if (SoundCardMode()) {
    RequestSoundCardStop();
  } else {
    StopDriverCapture();
    RequestDriverStop(false);
  }
  return ERR_NONE;
}

/* Also asked for by delivery when the multiplexer refuses a frame. */
void RequestErrorStop() {
  if (SoundCardMode()) {
    gState._bErrorStop.store(1, std::memory_order_seq_cst);
    RequestSoundCardStop();
  } else {
    RequestDriverStop(true);
  }
}

extern "C" int32_t QUINDEL_CALL QUINDEL_ErrorStopWaitEvent(void) {
  RequestErrorStop();
  return ERR_NONE;
}

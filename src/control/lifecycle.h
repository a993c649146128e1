/*
 * lifecycle.h - what Open, Close and the worker share about the resources
 * of an Open: the memory blocks (or driver buffers), the accumulation
 * block, the two events and the monitor playback.
 *
 * Who releases them is decided by the worker phase, so that they are never
 * released under a worker that is still running:
 *  - Close waits for the worker at most 4000 ms. When the worker has ended,
 *    Close releases everything itself.
 *  - When it has not, Close hands the release over to the worker
 *    (kWorkerReleasesOpen) and returns 0; the worker releases everything
 *    itself when its message loop ends. Until then a new Open fails with 44.
 * The worker's end and Close's decision meet in one compare-and-exchange on
 * _iWorkerPhase, so exactly one of them releases. A worker that marks its
 * end (kWorkerEnded) sets _hThreadDone afterwards, and Close waits for that
 * before it releases, so the event is never closed under the worker.
 */
#ifndef QUINDEL_CONTROL_LIFECYCLE_H
#define QUINDEL_CONTROL_LIFECYCLE_H

#include <cstdint>

#include "state/capture_state.h"

/* Values of gState._iWorkerPhase. */
enum WorkerPhase : int32_t {
  kWorkerNone = 0,         // no worker; the host thread owns the resources
  kWorkerRunning = 1,      // the worker's loop runs; Close decides who releases
  kWorkerEnded = 2,        // the loop has ended; the worker touches nothing more
  kWorkerReleasesOpen = 3, // Close gave up waiting; the worker releases at its end
};

/* Values of gState._iStopRequest: the stop message of a sound-card capture.
 * A running capture gets one WM_CAPTURE_STOP from the stop entry points,
 * however many stops are asked for (every refused frame asks again, through
 * RequestErrorStop, base/capture_stop.h); the host's event set at its end
 * answers all of them. A stop asked for while StartCapture is starting the
 * capture (a refused start-up frame, delivered on the host's thread, or a
 * host's stop from another thread) is posted by StartCapture once the start
 * has succeeded or failed, so that the worker runs the stop sequence for a
 * started source. While no capture runs (after Open, after a failed start,
 * after the stop sequence), every stop asks for one message of its own,
 * which only answers the stop (see below).
 *
 * Captures and their serials. Every capture that StartCapture begins (also
 * one whose start fails with 17, 59 or 64) has a serial of its own
 * (_dwCaptureSerial, never 0), begun before anything of the capture is
 * created; Open begins one too, for the time before the first capture,
 * which counts as ended and answered. Every message the stop entry points
 * post carries the serial of the capture it was asked for as its wParam,
 * read before the stop looks at the capture's state, so that a stop either
 * belongs to the capture StartCapture is starting (and ends it as a stop
 * does, with its files whole) or carries the serial of the capture before,
 * and the worker drops it once that capture is no longer the current one.
 * The worker answers a stop of an ended capture while StartCapture cannot
 * begin the next one (_bStopTailBusy): a stale stop never touches the next
 * capture's files or event. A WM_CAPTURE_STOP with wParam 0 (Close's, or
 * one the host posts itself) is handled as the message always was.
 *
 * The answers. Each capture ends once (_dwEndedSerial): its stop sequence
 * or wait loop ends, or its start fails. An event handed over with
 * QUINDEL_StartWaitEvent answers the current capture, unless that capture
 * has ended and its end has already been told to an event handed over for
 * it (_dwSignalledSerial): it then answers the next capture. The worker sets
 * the saved event at the end of every capture; when no capture runs, a
 * stop sets it again unless it answers the next capture, and an event
 * handed over for a capture that has ended is set at once. */
enum StopRequest : int32_t {
  kStopNone = 0,        // a capture runs; no stop asked for yet
  kStopStarting = 1,    // StartCapture is starting the capture
  kStopDuringStart = 2, // a stop was asked for while starting
  kStopPosted = 3,      // the running capture's stop message is posted
  kStopIdle = 4,        // no capture runs: every stop posts a message of its own
};

/* Asks for the stop message of the current sound-card capture: posts it,
 * leaves it to StartCapture, or does nothing when it is already posted;
 * with no capture running, posts a message that answers the stop. True when
 * the stop belongs to a running (or starting) capture. */
bool RequestSoundCardStop();

/* Posts WM_CAPTURE_STOP tagged with the current capture's serial. */
void PostTaggedStop();

/* The serial of the capture that begins now (never 0). */
uint32_t BeginCaptureSerial();

/* The serial that follows serial (never 0). */
uint32_t NextCaptureSerial(uint32_t serial);

/* The capture an event handed over now answers (see The answers). */
uint32_t CaptureAnsweredNow();

/* The capture with this serial has ended. */
inline void MarkCaptureEnded(uint32_t serial) {
  gState._dwEndedSerial.store(serial, std::memory_order_seq_cst);
}

inline bool CaptureEnded(uint32_t serial) {
  return gState._dwEndedSerial.load(std::memory_order_seq_cst) == serial;
}

/* Sound-card mode (FromSoundCard not 0) or driver mode; fixed from Open to
 * Close. */
inline bool SoundCardMode() {
  return gSettings.FromSoundCard != 0;
}

/* Releases everything an Open obtained that is still present: the monitor
 * playback, the capture memory of the mode, the accumulation block and the
 * two events. Each release happens only for what is present. */
void ReleaseOpenResources();

#endif

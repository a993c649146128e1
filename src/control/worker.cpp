/*
 * worker.cpp - the worker thread: one per Open, running everything posted
 * to its thread message queue in posting order.
 *
 *  WM_CAPTURE_WAIT  the wParam becomes the saved host event, replacing any
 *                   earlier one, and answers the capture whose serial the
 *                   lParam carries (QUINDEL_StartWaitEvent, lifecycle.h;
 *                   a message the host posts itself, lParam 0, answers
 *                   the current capture, as the message always did). When that capture has ended (a
 * stop during its start, a failed start), the event is set at once. Otherwise: sound-card mode, the
 * capture's stop sets it; driver mode, run the wait loop of the capture that runs, which returns
 * only when the capture is stopped, write its result to the host's status, then the capture's end.
 *  WM_CAPTURE_STOP  sound-card mode: the stop sequence if a capture runs,
 *                   then the capture's end. Without a running capture, in
 *                   both modes, a stop is answered: the saved event is set
 *                   again, unless it answers the next capture. A stop that
 *                   the stop entry points tagged for a capture that is no
 *                   longer the current one is dropped (lifecycle.h). One
 *                   with wParam 0 is answered in sound-card mode only,
 *                   with the saved event set whatever capture it answers.
 *  WM_CAPTURE_IDLE  nothing.
 *  WM_CAPTURE_DATA  drain the completed-header ring until it is empty or
 *                   captured data is no longer to be processed; what is
 *                   left then is the stop sequence's to hand on.
 *  anything else    translated and dispatched.
 * A capture's end: close the dump file (ERR_DUMP_WRITE to the host's status
 * when it lost frames and the capture ended with 0 so far), report the
 * sample frames inserted and dropped to the platform (platform.h), mark the
 * capture ended (so that StartCapture may begin the next one), then set the
 * saved host event, which stays saved, so that every later answer sets it
 * again. An answer closes a dump file that a failed start left open.
 *
 * The loop ends on WM_QUIT, or when the queue cannot be read. The worker
 * then sets _hThreadDone and, if Close has stopped waiting for it, releases
 * the Open's resources itself (lifecycle.h).
 */
#include "control/worker.h"

#include "base/host_files.h"
#include "base/host_status.h"
#include "capture/soundcard.h"
#include "control/lifecycle.h"
#include "quindel.h"

namespace {

/* The saved host event and the capture it answers; the worker's own. */
struct SavedEvent {
  PlatHandle event = nullptr;
  uint32_t answers = 0; // serial of the capture the event answers
};

/* Tells the capture's end to the saved event. */
void SignalEnd(const SavedEvent &saved, uint32_t serial) {
  if (!saved.event)
    return;
  if (saved.answers == serial)
    gState._dwSignalledSerial.store(serial, std::memory_order_seq_cst);
  SetHostEvent(saved.event);
}

/* The end of a capture that ran. A dump file that lost frames is reported
 * as ERR_DUMP_WRITE, unless the capture has reported something graver (61,
 * 19) already. */
void EndCapture(const SavedEvent &saved, void (*markNotRunning)()) {
  const uint32_t serial = gState._dwCaptureSerial.load(std::memory_order_seq_cst);
  if (!DumpClose() && gState._iCaptureStatus.load(std::memory_order_relaxed) == ERR_NONE)
    WriteHostStatus(ERR_DUMP_WRITE);
  // The capture is over: its insertion and drop counts are final.
  PlatReportCaptureCounts(gState._iInsertedCount.load(std::memory_order_relaxed),
                          gState._iDroppedCount.load(std::memory_order_relaxed));
  MarkCaptureEnded(serial);
  markNotRunning(); // from here on StartCapture may begin the next capture
  SignalEnd(saved, serial);
}

void MarkDriverCaptureOver() {
  gState._bDriverCaptureActive.store(0, std::memory_order_seq_cst);
}

void MarkSoundCardCaptureOver() {
  gState._iStopRequest.store(kStopIdle, std::memory_order_seq_cst);
  gState._bSoundCardRunning.store(0, std::memory_order_seq_cst);
}

/* The error stop is the capture's and is answered by the loop's result: a
 * wait loop the host runs itself before the next start answers 0. (It is
 * not cleared when the loop begins, so that an error stop between the start
 * and the loop still ends the loop with 19.) */
void RunDriverWaitLoop(const SavedEvent &saved) {
  const int32_t result = QUINDEL_WaitEvent();
  gState._bErrorStop.store(0, std::memory_order_seq_cst);
  WriteHostStatus(result);
  EndCapture(saved, MarkDriverCaptureOver);
}

/* A stop while no capture runs, for the capture with the serial tag (0:
 * whatever capture is current, and the event is set whatever it answers).
 * It runs while StartCapture cannot begin the next capture, so that a
 * stale stop never reaches the next capture's dump file or event. */
void AnswerStop(uintptr_t tag, const SavedEvent &saved) {
  gState._bStopTailBusy.store(1, std::memory_order_seq_cst);
  const uint32_t current = gState._dwCaptureSerial.load(std::memory_order_seq_cst);
  if (tag == 0 || tag == current) {
    DumpClose(); // left open by a failed start
    if (tag == 0 || saved.answers != NextCaptureSerial(current))
      SignalEnd(saved, current);
  }
  gState._bStopTailBusy.store(0, std::memory_order_seq_cst);
}

/* A stop the stop entry points tagged for an earlier capture. */
bool IsStaleStop(uintptr_t tag) {
  return tag != 0 && tag != gState._dwCaptureSerial.load(std::memory_order_seq_cst);
}

void HandleStop(uintptr_t tag, const SavedEvent &saved) {
  if (IsStaleStop(tag))
    return;
  if (SoundCardMode() && gState._bSoundCardRunning.load(std::memory_order_seq_cst)) {
    PCMREC_Stop();
    EndCapture(saved, MarkSoundCardCaptureOver);
  } else if (SoundCardMode() ||
             (tag != 0 && gState._bDriverCaptureActive.load(std::memory_order_seq_cst) == 0)) {
    AnswerStop(tag, saved);
  }
}

/* WM_CAPTURE_WAIT: the event, and the capture it answers. */
void HandleWait(const PlatMsg &msg, SavedEvent *saved) {
  saved->event = reinterpret_cast<PlatHandle>(msg.wParam);
  // A message of the host's own (lParam 0) answers the current capture,
  // and is set at once only when that capture's end has not been told.
  bool told = false;
  if (msg.lParam != 0) {
    saved->answers = static_cast<uint32_t>(msg.lParam);
  } else {
    saved->answers = gState._dwCaptureSerial.load(std::memory_order_seq_cst);
    told = gState._dwSignalledSerial.load(std::memory_order_seq_cst) == saved->answers;
  }
  if (!SoundCardMode() && gState._bDriverCaptureActive.load(std::memory_order_seq_cst)) {
    RunDriverWaitLoop(*saved);
    return;
  }
  if (!CaptureEnded(saved->answers) || told)
    return;
  // The capture has ended: answered at once, as a stop is answered (a dump
  // file its failed start left open is closed first).
  gState._bStopTailBusy.store(1, std::memory_order_seq_cst);
  if (saved->answers == gState._dwCaptureSerial.load(std::memory_order_seq_cst))
    DumpClose();
  SignalEnd(*saved, saved->answers);
  gState._bStopTailBusy.store(0, std::memory_order_seq_cst);
}

bool StopProcessing() {
  return gState._bStopProcessing.load(std::memory_order_relaxed) != 0;
}

/* A header is taken out only to be processed: once a stop is asked for, the
 * rest stays in the ring for the stop sequence, which hands it on. */
void DrainCompletedHeaders() {
  while (!StopProcessing()) {
    PlatWaveHdr *header = PCMREC_PopHeader();
    if (header == nullptr)
      return;
    PCMREC_ProcessHeader(header);
  }
}

/* After the loop: tell Close that the release is its own and signal it, or
 * do the release when Close has stopped waiting. */
void EndWorker() {
  int32_t expected = kWorkerRunning;
  if (gState._iWorkerPhase.compare_exchange_strong(expected, kWorkerEnded,
                                                   std::memory_order_acq_rel)) {
    // Close waits for this event before it closes it; nothing else of the
    // Open is touched from here on.
    PlatSetEvent(gState._hThreadDone);
    return;
  }
  ReleaseOpenResources();
  gState._iWorkerPhase.store(kWorkerNone, std::memory_order_release);
}

} // namespace

uint32_t PLAT_CALLBACK WorkerThreadProc(void *) {
  PlatNameThread("quindel-worker");
  SavedEvent saved;
  PlatMsg msg;
  while (PlatGetMessage(&msg) > 0) {
    switch (msg.message) {
    case WM_CAPTURE_WAIT:
      HandleWait(msg, &saved);
      break;
    case WM_CAPTURE_STOP:
      HandleStop(msg.wParam, saved);
      break;
    case WM_CAPTURE_IDLE:
      break;
    case WM_CAPTURE_DATA:
      DrainCompletedHeaders();
      break;
    default:
      PlatTranslateMessage(&msg);
      PlatDispatchMessage(&msg);
      break;
    }
  }
  EndWorker();
  return 0;
}

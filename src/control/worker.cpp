/*
 * worker.cpp - the worker thread: one per Open, running everything posted
 * to its thread message queue in posting order.
 *
 *  WM_CAPTURE_WAIT  the wParam becomes the saved host event, replacing any
 *                   earlier one. Sound-card mode: set it at once if the
 *                   capture has already ended (its start-up frame was
 *                   refused, so its stop came before this message); else
 *                   it is set by the stop. Driver mode: run the wait loop, which
 *                   returns only when the capture is stopped, write its
 *                   result to the host's status, then the common tail.
 *  WM_CAPTURE_STOP  sound-card mode: the stop sequence if a capture runs,
 *                   then the common tail (also without a capture). Driver
 *                   mode: the common tail for a stop asked for after the
 *                   capture ended; nothing for one posted with wParam 0.
 *                   A stop that the stop entry points tagged for a capture
 *                   that is no longer the current one is dropped
 *                   (lifecycle.h).
 *  WM_CAPTURE_IDLE  nothing.
 *  WM_CAPTURE_DATA  drain the completed-header ring until it is empty or
 *                   captured data is no longer to be processed; what is
 *                   left then is the stop sequence's to hand on.
 *  anything else    translated and dispatched.
 * Common tail: close the dump file (ERR_DUMP_WRITE to the host's status
 * when it lost frames and the capture ended with 0 so far), report the
 * sample frames inserted and dropped to the platform (platform.h), then set
 * the saved host event, which stays saved, so that every later tail sets it
 * again.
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

/* A dump file that lost frames is reported as ERR_DUMP_WRITE, unless the
 * capture has reported something graver (61, 19) already. */
void CommonTail(PlatHandle hostEvent) {
  if (!DumpClose() && gState._iCaptureStatus.load(std::memory_order_relaxed) == ERR_NONE)
    WriteHostStatus(ERR_DUMP_WRITE);
  // The capture is over: its insertion and drop counts are final.
  PlatReportCaptureCounts(gState._iInsertedCount.load(std::memory_order_relaxed),
                          gState._iDroppedCount.load(std::memory_order_relaxed));
  SetHostEvent(hostEvent);
}

void RunDriverWaitLoop(PlatHandle hostEvent) {
  int32_t result = QUINDEL_WaitEvent();
  gState._bDriverCaptureActive.store(0, std::memory_order_relaxed);
  WriteHostStatus(result);
  CommonTail(hostEvent);
}

void StopSoundCardCapture(PlatHandle hostEvent) {
  if (gState._bSoundCardRunning.load(std::memory_order_relaxed)) {
    PCMREC_Stop();
    gState._bCaptureEnded.store(1, std::memory_order_relaxed);
    gState._iStopRequest.store(kStopIdle, std::memory_order_release);
    gState._bSoundCardRunning.store(0, std::memory_order_release);
  }
  CommonTail(hostEvent);
}

/* A stop the stop entry points tagged for an earlier capture. */
bool IsStaleStop(uintptr_t tag) {
  return tag != 0 && tag != gState._dwCaptureSerial.load(std::memory_order_acquire);
}

void HandleStop(uintptr_t tag, PlatHandle hostEvent) {
  if (IsStaleStop(tag))
    return;
  if (SoundCardMode())
    StopSoundCardCapture(hostEvent);
  else if (tag != 0 && gState._bDriverCaptureActive.load(std::memory_order_acquire) == 0)
    CommonTail(hostEvent);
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
  PlatHandle hostEvent = nullptr;
  PlatMsg msg;
  while (PlatGetMessage(&msg) > 0) {
    switch (msg.message) {
    case WM_CAPTURE_WAIT:
      hostEvent = reinterpret_cast<PlatHandle>(msg.wParam);
      if (!SoundCardMode())
        RunDriverWaitLoop(hostEvent);
      else if (gState._bCaptureEnded.load(std::memory_order_relaxed))
        SetHostEvent(hostEvent); // the capture has already ended (a stop during its start)
      break;
    case WM_CAPTURE_STOP:
      HandleStop(msg.wParam, hostEvent);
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

/*
 * lifecycle.cpp - QUINDEL_Open and QUINDEL_Close.
 *
 * Open reads the settings, sets up the monitor playback, takes the capture
 * memory of the selected source and the framer's accumulation block,
 * creates the two manual-reset events (thread done, stop) and starts the
 * worker. Any of these that fails makes Open release what it obtained in
 * this call and return 44; only the monitor playback stays set up until
 * Close, and the lock of the sample adjustment, which lives as long as the
 * library (adjust_lock.h).
 *
 * Close stops the worker (WM_CAPTURE_STOP, then WM_QUIT, waiting at most
 * 4000 ms) and then releases everything, the monitor playback last, once
 * the worker can no longer use it. A worker that has not ended in time
 * keeps the resources and releases them itself (lifecycle.h).
 *
 * Close during a capture stops it first: in sound-card mode as a user stop
 * does (captured data is no longer processed, and Close's WM_CAPTURE_STOP
 * runs the stop sequence); in driver mode by stopping the driver and
 * setting the stop event, which ends the wait loop. The stop event is set
 * in driver mode at every Close, so that a wait loop that has not begun yet
 * ends at once.
 */
#include "control/lifecycle.h"
#include "base/host_status.h"
#include "base/memory_block.h"
#include "capture/driver.h"
#include "control/settings.h"
#include "control/worker.h"
#include "extern/encoder.h"
#include "pipeline/adjust_lock.h"
#include "pipeline/monitor.h"
#include "quindel.h"

namespace {

constexpr uint32_t kWorkerStartMs = 100; // after the worker has been started
constexpr uint32_t kStopToQuitMs = 100;  // between WM_CAPTURE_STOP and WM_QUIT
constexpr uint32_t kWorkerEndWaitMs = 4000;

void ReleaseSoundCardBlocks() {
  FreeBlock(&gState._waveDataBlock);
  FreeBlock(&gState._waveHdrBlock);
}

void ReleaseAccumBlock() {
  FreeBlock(&gState._pcmAccumBlock);
  gState._pPcmAccum = nullptr;
  gState._pAccumWrite = nullptr; // the counts stay for a host that reads them after Close
  gState._iAccumBytes = 0;
}

void CloseEvent(PlatHandle *event) {
  if (*event) {
    PlatCloseHandle(*event);
    *event = nullptr;
  }
}

void CloseEvents() {
  CloseEvent(&gState._hThreadDone);
  CloseEvent(&gState._hStopEvent);
}

/* Open's memory: the capture memory of the mode, then the framer's
 * accumulation block. On a failure everything obtained here is released. */
bool ObtainCaptureMemory() {
  bool driverBuffers = false;
  bool obtained;
  if (SoundCardMode()) {
    obtained = AllocateBlock(kWaveDataBytes, &gState._waveDataBlock) &&
               AllocateBlock(kWaveHdrBytes, &gState._waveHdrBlock);
  } else {
    obtained = driverBuffers = SetUpCaptureBuffers() == ERR_NONE;
  }
  obtained = obtained && AllocateBlock(kAccumBytes, &gState._pcmAccumBlock);
  if (!obtained) {
    ReleaseSoundCardBlocks();
    if (driverBuffers)
      ReleaseCaptureBuffers();
    ReleaseAccumBlock();
    return false;
  }
  gState._pPcmAccum = static_cast<uint8_t *>(gState._pcmAccumBlock.pData);
  gState.ResetFramer(gState._pPcmAccum);
  return true;
}

/* Driver buffers are released in both modes: a host may set them up with
 * QUINDEL_AllocateBuffers in sound-card mode too. */
void ReleaseCaptureMemory() {
  if (SoundCardMode())
    ReleaseSoundCardBlocks();
  ReleaseCaptureBuffers();
  ReleaseAccumBlock();
}

/* Open's failure after its memory was obtained: an event or the worker
 * could not be created. */
int32_t FailOpenAfterMemory() {
  CloseEvents();
  ReleaseCaptureMemory();
  return ERR_NO_MEMORY;
}

/* Ends a capture that Close meets still running (see the file comment). */
void StopCaptureForClose() {
  if (SoundCardMode()) {
    if (gState._bSoundCardRunning.load(std::memory_order_relaxed))
      gState._bStopProcessing.store(1, std::memory_order_relaxed);
    return;
  }
  if (gState._bDriverCaptureActive.load(std::memory_order_relaxed))
    StopDriverCapture();
  PlatSetEvent(gState._hStopEvent);
}

} // namespace

void ReleaseOpenResources() {
  // A driver-mode capture whose wait loop never ran (Close without
  // QUINDEL_StartWaitEvent) still has the encoder open; no worker encodes
  // any more, so it is closed here.
  if (gState._bEncoderOpen.exchange(0, std::memory_order_relaxed))
    ENCODER_Close();
  gState._bMonitorAllowed.store(0, std::memory_order_seq_cst); // no set-up after this release
  if (gState._bMonitorSetUp) {
    CloseMonitor();
    gState._bMonitorSetUp = false;
  }
  ReleaseCaptureMemory();
  CloseEvents();
}

extern "C" int32_t QUINDEL_CALL QUINDEL_Open(const OpenParams *params) {
  /* Open while open, or while the worker of an earlier Open still holds
   * that Open's resources, would take everything a second time. */
  if (!params || gState._bOpen ||
      gState._iWorkerPhase.load(std::memory_order_acquire) != kWorkerNone)
    return ERR_NO_MEMORY;
  AdjustLockEnsure();

  ReadAudioSettings(params->pszRegistryKey);
  gState._bMonitorAllowed.store(1, std::memory_order_seq_cst);
  OpenMonitor();
  gState._bMonitorSetUp = true;
  gState._pStatus.store(params->pStatus, std::memory_order_relaxed);
  gState._pChannel.store(params->pChannel, std::memory_order_relaxed);
  gState._hDevice.store(params->hDevice, std::memory_order_relaxed);
  gState._byMuxStream.store(params->byMuxStream, std::memory_order_relaxed);
  AttachHost();

  if (!ObtainCaptureMemory())
    return ERR_NO_MEMORY;

  /* A missing event or worker is reported as a failed Open (44), with
   * everything of this call released, like missing memory. */
  gState._hThreadDone = PlatCreateEvent();
  gState._hStopEvent = gState._hThreadDone ? PlatCreateEvent() : nullptr;
  if (!gState._hStopEvent)
    return FailOpenAfterMemory();

  // No capture runs in a new Open, whatever the last one left (a Close
  // during a driver capture that never had its wait loop).
  gState._bSoundCardRunning.store(0, std::memory_order_relaxed);
  gState._bDriverCaptureActive.store(0, std::memory_order_relaxed);
  gState._iStopRequest.store(kStopIdle, std::memory_order_relaxed);
  // Stops before the first capture carry a serial too; that time counts as
  // a capture that has ended and been answered, so an event handed over
  // now answers the first capture.
  const uint32_t beforeFirst = BeginCaptureSerial();
  MarkCaptureEnded(beforeFirst);
  gState._dwSignalledSerial.store(beforeFirst, std::memory_order_seq_cst);
  gState._iWorkerPhase.store(kWorkerRunning, std::memory_order_release);
  uint32_t threadId = 0;
  PlatHandle thread = PlatCreateThread(WorkerThreadProc, nullptr, &threadId);
  if (!thread) {
    gState._iWorkerPhase.store(kWorkerNone, std::memory_order_release);
    return FailOpenAfterMemory();
  }
  PlatCloseHandle(thread); // the worker is known by its identifier only
  gState._dwWorkerThreadId.store(threadId, std::memory_order_relaxed);
  PlatSleep(kWorkerStartMs);

  if (params->pThreadId)
    *params->pThreadId = threadId;
  gState._bOpen = true;
  return ERR_NONE;
}

extern "C" int32_t QUINDEL_CALL QUINDEL_Close(void) {
  int32_t phase = gState._iWorkerPhase.load(std::memory_order_acquire);
  if (phase == kWorkerReleasesOpen)
    return ERR_NONE; // an earlier Close left everything to the worker
  gState._bOpen = false;

  if (phase != kWorkerNone) {
    uint32_t worker = gState._dwWorkerThreadId.load(std::memory_order_relaxed);
    StopCaptureForClose();
    PlatPostThreadMessage(worker, WM_CAPTURE_STOP, 0, 0);
    PlatSleep(kStopToQuitMs);
    PlatPostThreadMessage(worker, PLAT_WM_QUIT, 0, 0);
    PlatWaitForSingleObject(gState._hThreadDone, kWorkerEndWaitMs);
    // From here on a worker that is still running leaves the host's status
    // variable and events alone: the host may free them once Close returns.
    DetachHost();

    int32_t expected = kWorkerRunning;
    if (gState._iWorkerPhase.compare_exchange_strong(expected, kWorkerReleasesOpen,
                                                     std::memory_order_acq_rel))
      return ERR_NONE; // still running: it releases everything when its loop ends
    // The loop has ended and the worker sets _hThreadDone next, if it has
    // not yet (the wait may have timed out just before): wait for that, so
    // that the event is not closed under it.
    PlatWaitForSingleObject(gState._hThreadDone, kWorkerEndWaitMs);
  }

  DetachHost();
  ReleaseOpenResources();
  gState._dwWorkerThreadId.store(0, std::memory_order_relaxed);
  gState._iWorkerPhase.store(kWorkerNone, std::memory_order_release);
  return ERR_NONE;
}

/*
 * start_capture.cpp - QUINDEL_StartCapture: one capture's set-up and the
 * start of its source.
 *
 * First the refusals, which change nothing at all: no record (63), a
 * capture still running (62: from a successful start until its stop
 * sequence has run, or in driver mode until its wait loop has ended; the
 * running capture goes on untouched and nothing new is opened), the library
 * not open (59, in both modes: there is no worker and no capture memory),
 * or, in sound-card mode, a start-up delay beyond kMaxStartDelayMs either
 * way (67: the start-up run would hold StartCapture and fill the disk).
 *
 * Then the capture begins (lifecycle.h): every subsystem's capture state
 * is put back to its start values (capture_state.h) and its stop flags are
 * cleared, its serial is begun and it is marked as starting, before
 * anything of it is created, so that a stop from another thread from here
 * on belongs to it.
 * In order: an encoder that cannot open the bit rate (64) fails the start
 * before any file is created; the silent frame for the bit rate, the
 * playback library's and the monitor's reset, the dump file (17 when it
 * cannot be created), the capture's counters and flags, the host's status
 * (0), the diagnostic log, and the source: the wave-input start (59 when
 * it fails) or the DAC and the encoder of driver mode. A failed start
 * leaves the capture ended: an event handed over for it is set at once. An
 * encoder that refuses the bit rate although it took it a moment earlier
 * still fails the start with 64, and the dump file and the log this call
 * opened are closed again.
 *
 * Every start leaves the start-up frame count and the lost start-up time at
 * the values of its own mode and capture: 0 and none, until the sound-card
 * start sets the count from the start-up delay and its first buffer
 * measures the lost time anew. Neither survives from an earlier capture,
 * whose silent frames may never have gone out (a failed start, a preview, a
 * capture without delivery).
 */
#include <thread>

#include "base/host_files.h"
#include "base/host_status.h"
#include "capture/driver.h"
#include "capture/soundcard.h"
#include "control/lifecycle.h"
#include "extern/playback.h"
#include "pipeline/delivery.h"
#include "pipeline/encoder_binding.h"
#include "pipeline/framer.h"
#include "pipeline/monitor.h"
#include "quindel.h"

namespace {

constexpr int32_t kMaxStartDelayMs = QUINDEL_MAX_START_DELAY_MS;

/* The values this capture's record and the settings give, and the pending
 * adjustment cleared under its lock (the rest of the capture state was put
 * back to its start values as the capture began). */
void ResetCaptureCounters(const StartParams *params) {
  constexpr auto relaxed = std::memory_order_relaxed;
  ClearPendingAdjustment();
  gState._bRecord.store(params->bRecord, relaxed);
  gState._bMuxEnable.store(params->bMuxEnable, relaxed);
  gState._iSpeed.store(gSettings.MinAudioSpeed, relaxed);
}

/* The source is started (or failed to start): a stop asked for meanwhile,
 * as by a refused start-up frame, is posted now, after the source was
 * marked running, so that the worker's stop sequence ends it (after a
 * failed start it answers the stop). */
void FinishSoundCardStart(bool started) {
  int32_t state = kStopStarting;
  if (gState._iStopRequest.compare_exchange_strong(state, started ? kStopNone : kStopIdle,
                                                   std::memory_order_seq_cst))
    return;
  gState._iStopRequest.store(started ? kStopPosted : kStopIdle, std::memory_order_seq_cst);
  PostTaggedStop();
}

bool CaptureRunning() {
  if (!SoundCardMode())
    return gState._bDriverCaptureActive.load(std::memory_order_seq_cst) != 0;
  const int32_t stop = gState._iStopRequest.load(std::memory_order_seq_cst);
  return gState._bSoundCardRunning.load(std::memory_order_seq_cst) != 0 || stop == kStopStarting ||
         stop == kStopDuringStart;
}

bool StartDelayAllowed(int32_t startDelayMs) {
  return !SoundCardMode() ||
         (startDelayMs >= -kMaxStartDelayMs && startDelayMs <= kMaxStartDelayMs);
}

/* The capture begins: every subsystem's capture state at its start values
 * and its stop flags cleared, then marked as starting (or,
 * in driver mode, as running, with the stop event reset), then its serial.
 * A stop from another thread that reads the new serial finds the capture
 * starting; one that read the serial before is dropped as stale, or was
 * answered before the serial moved on: the wait for _bStopTailBusy makes
 * sure that such an answer has ended before anything of this capture is
 * created. Returns whether the stop event was set (driver mode). */
bool BeginCapture() {
  gState.ResetCapture();
  gState._bStopProcessing.store(0, std::memory_order_seq_cst);
  gState._bErrorStop.store(0, std::memory_order_seq_cst);
  bool stopEventWasSet = false;
  if (SoundCardMode()) {
    gState._iStopRequest.store(kStopStarting, std::memory_order_seq_cst);
  } else {
    stopEventWasSet = PlatWaitForSingleObject(gState._hStopEvent, 0) == PLAT_WAIT_OBJECT_0;
    PlatResetEvent(gState._hStopEvent);
    gState._bDriverCaptureActive.store(1, std::memory_order_seq_cst);
  }
  BeginCaptureSerial();
  while (gState._bStopTailBusy.load(std::memory_order_seq_cst) != 0)
    std::this_thread::yield(); // an answer of the capture before: one file close at most
  return stopEventWasSet;
}

/* A start that fails after the capture began: the capture has ended. In
 * driver mode the stop event is left as the start found it, or set when a
 * stop came meanwhile, so that a wait loop ends at once. */
int32_t FailStart(int32_t result, bool stopEventWasSet) {
  MarkCaptureEnded(gState._dwCaptureSerial.load(std::memory_order_seq_cst));
  if (SoundCardMode()) {
    FinishSoundCardStart(false);
  } else {
    gState._bDriverCaptureActive.store(0, std::memory_order_seq_cst);
    if (stopEventWasSet)
      PlatSetEvent(gState._hStopEvent);
  }
  return result;
}

/* Whether the encoder takes the bit rate: opened and closed again, before
 * any file of the capture is created. */
bool EncoderTakesBitRate(const StartParams *params) {
  if (!OpenEncoder(params->iBitRate, params->dwEncoderParam))
    return false; // closed again by OpenEncoder
  ENCODER_Close();
  return true;
}

int32_t StartSoundCard(const StartParams *params) {
  PCMREC_ResetRing();
  PCMREC_Prepare(params->iStartDelay, params->iSyncOffset);
  const uint32_t result = PCMREC_Start(params->dwEncoderParam, params->iBitRate);
  if (result != PLAT_MMSYSERR_NOERROR)
    return result == kStartEncoderRefused ? ERR_ENCODER_OPEN : ERR_SOUNDCARD_START;
  gState._bSoundCardRunning.store(1, std::memory_order_seq_cst);
  FinishSoundCardStart(true);
  return ERR_NONE;
}

} // namespace

extern "C" int32_t QUINDEL_CALL QUINDEL_StartCapture(const StartParams *params) {
  if (!params)
    return ERR_NO_START_PARAMS;
  if (CaptureRunning())
    return ERR_CAPTURE_RUNNING;
  if (!gState._bOpen)
    return ERR_SOUNDCARD_START;
  if (!StartDelayAllowed(params->iStartDelay))
    return ERR_START_DELAY;

  const bool stopEventWasSet = BeginCapture();
  // Sound-card mode: the wave-input start opens the encoder itself; it is
  // tried here first. Driver mode: the encoder is opened here, for good.
  const bool encoderOpen = SoundCardMode() ? EncoderTakesBitRate(params)
                                           : OpenEncoder(params->iBitRate, params->dwEncoderParam);
  if (!encoderOpen)
    return FailStart(ERR_ENCODER_OPEN, stopEventWasSet);
  if (!SoundCardMode())
    gState._bEncoderOpen.store(1, std::memory_order_relaxed);

  constexpr auto relaxed = std::memory_order_relaxed;
  LoadMuteFrame(params->iBitRate); // a missing silent frame does not stop the start
  PLAYPCM_Reset();
  ResetMonitorForCapture();
  gState._bMuxEnable.store(params->bMuxEnable, relaxed);

  DumpClose();
  if (params->pszDumpFile && !DumpCreate(params->pszDumpFile)) {
    if (gState._bEncoderOpen.exchange(0, relaxed))
      ENCODER_Close();
    return FailStart(ERR_DUMP_OPEN, stopEventWasSet);
  }

  ResetCaptureCounters(params);
  if (!SoundCardMode())
    gState._bEncoderOpen.store(1, relaxed); // opened above, for the wait loop to close
  WriteHostStatus(ERR_NONE);

  LogClose();
  if (gSettings.DumpAudioData == 1 && params->bRecord == 1 && LogOpen())
    LogMuteFrameSource();

  gState._iSyncOffset.store(params->iSyncOffset, relaxed);

  if (SoundCardMode()) {
    const int32_t result = StartSoundCard(params);
    if (result == ERR_ENCODER_OPEN) {
      // Nothing of this capture runs, and no stop will come for it.
      DumpClose();
      LogClose();
    }
    if (result != ERR_NONE)
      return FailStart(result, false);
  } else {
    InitAudioDac();
  }
  return ERR_NONE;
}

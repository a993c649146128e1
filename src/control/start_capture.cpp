/*
 * start_capture.cpp - QUINDEL_StartCapture: one capture's set-up and the
 * start of its source.
 *
 * First the refusals, which change nothing at all: no record (63), or a
 * capture still running (62: from a successful start until its stop
 * sequence has run, or in driver mode until its wait loop has ended; the
 * running capture goes on untouched and nothing new is opened). Then, in
 * order: the silent frame for the bit rate, the playback library's and the
 * monitor's reset, the dump file (17 when it cannot be created, before
 * anything of the capture has changed), the capture's counters and flags, the
 * host's status (0), the diagnostic log, and the source: the wave-input
 * start (59 when it fails) or the DAC and the encoder of driver mode. An
 * encoder that cannot be opened for the capture's bit rate (64) fails the
 * start in both modes: a capture that cannot encode records nothing, and
 * the dump file and the log this call opened are closed again.
 *
 * Every start leaves the start-up frame count and the lost start-up time at
 * the values of its own mode and capture: 0 and none, until the sound-card
 * start sets the count from the start-up delay and its first buffer
 * measures the lost time anew. Neither survives from an earlier capture,
 * whose silent frames may never have gone out (a failed start, a preview, a
 * capture without delivery).
 */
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

/* Every subsystem's capture state at its start values (capture_state.h),
 * the values this capture's record and the settings give, and the pending
 * adjustment cleared under its lock. */
void ResetCaptureCounters(const StartParams *params) {
  constexpr auto relaxed = std::memory_order_relaxed;
  gState.ResetCapture();
  ClearPendingAdjustment();
  gState._bRecord.store(params->bRecord, relaxed);
  gState._bMuxEnable.store(params->bMuxEnable, relaxed);
  gState._iSpeed.store(gSettings.MinAudioSpeed, relaxed);
}

/* The source is started (or failed to start): a stop asked for meanwhile,
 * as by a refused start-up frame, is posted now, after the source was
 * marked running, so that the worker's stop sequence ends it (after a
 * failed start its tail sets the saved event). */
void FinishSoundCardStart(bool started) {
  int32_t state = kStopStarting;
  if (gState._iStopRequest.compare_exchange_strong(state, started ? kStopNone : kStopIdle,
                                                   std::memory_order_acq_rel))
    return;
  gState._iStopRequest.store(started ? kStopPosted : kStopIdle, std::memory_order_release);
  PostTaggedStop();
}

bool CaptureRunning() {
  if (!SoundCardMode())
    return gState._bDriverCaptureActive.load(std::memory_order_acquire) != 0;
  const int32_t stop = gState._iStopRequest.load(std::memory_order_acquire);
  return gState._bSoundCardRunning.load(std::memory_order_acquire) != 0 || stop == kStopStarting ||
         stop == kStopDuringStart;
}

int32_t StartSoundCard(const StartParams *params) {
  gState._bCaptureEnded.store(0, std::memory_order_relaxed);
  gState._iStopRequest.store(kStopStarting, std::memory_order_release);
  BeginCaptureSerial();
  PCMREC_ResetRing();
  PCMREC_Prepare(params->iStartDelay, params->iSyncOffset);
  const uint32_t result = PCMREC_Start(params->dwEncoderParam, params->iBitRate);
  if (result != PLAT_MMSYSERR_NOERROR) {
    FinishSoundCardStart(false);
    return result == kStartEncoderRefused ? ERR_ENCODER_OPEN : ERR_SOUNDCARD_START;
  }
  gState._bSoundCardRunning.store(1, std::memory_order_release);
  FinishSoundCardStart(true);
  return ERR_NONE;
}

int32_t StartDriver(const StartParams *params) {
  BeginCaptureSerial();
  InitAudioDac();
  if (!OpenEncoder(params->iBitRate, params->dwEncoderParam))
    return ERR_ENCODER_OPEN;
  gState._bEncoderOpen.store(1, std::memory_order_relaxed);
  gState._bDriverCaptureActive.store(1, std::memory_order_release);
  return ERR_NONE;
}

} // namespace

extern "C" int32_t QUINDEL_CALL QUINDEL_StartCapture(const StartParams *params) {
  if (!params)
    return ERR_NO_START_PARAMS;
  if (CaptureRunning())
    return ERR_CAPTURE_RUNNING;

  constexpr auto relaxed = std::memory_order_relaxed;
  LoadMuteFrame(params->iBitRate); // a missing silent frame does not stop the start
  PLAYPCM_Reset();
  ResetMonitorForCapture();
  gState._bMuxEnable.store(params->bMuxEnable, relaxed);

  DumpClose();
  if (params->pszDumpFile && !DumpCreate(params->pszDumpFile))
    return ERR_DUMP_OPEN;

  ResetCaptureCounters(params);
  WriteHostStatus(ERR_NONE);

  LogClose();
  if (gSettings.DumpAudioData == 1 && params->bRecord == 1 && LogOpen())
    LogMuteFrameSource();

  gState._iSyncOffset.store(params->iSyncOffset, relaxed);

  const int32_t result = SoundCardMode() ? StartSoundCard(params) : StartDriver(params);
  if (result == ERR_ENCODER_OPEN) {
    // Nothing of this capture runs, and no stop will come for it.
    DumpClose();
    LogClose();
  }
  if (result != ERR_NONE)
    return result;
  PlatResetEvent(gState._hStopEvent);
  return ERR_NONE;
}

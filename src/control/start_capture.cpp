/*
 * start_capture.cpp - QUINDEL_StartCapture: one capture's set-up and the
 * start of its source.
 *
 * In order: the silent frame for the bit rate, the playback library's and
 * the monitor's reset, the dump file (17 when it cannot be created, before
 * anything of the capture has changed), the capture's counters and flags, the
 * host's status (0), the diagnostic log, and the source: the wave-input
 * start (59 when it fails) or the DAC and the encoder of driver mode.
 */
#include "base/host_files.h"
#include "base/host_status.h"
#include "capture/driver.h"
#include "capture/soundcard.h"
#include "control/lifecycle.h"
#include "extern/playback.h"
#include "pipeline/delivery.h"
#include "pipeline/encoder_binding.h"
#include "pipeline/monitor.h"
#include "quindel.h"

namespace {

constexpr int32_t kStartChunkSamples = 96;
constexpr int32_t kStartChunksPerFrame = 12;

/* The counters and flags of the sources, the framer, the encoder and the
 * stops at their start values, and the framer's accumulation block empty. */
void ResetCaptureCounters(const StartParams *params) {
  constexpr auto relaxed = std::memory_order_relaxed;
  gState._iChunkSamples.store(kStartChunkSamples, relaxed);
  gState._iChunksPerFrame.store(kStartChunksPerFrame, relaxed);
  gState._bRecord.store(params->bRecord, relaxed);
  gState._iSpeed.store(gSettings.MinAudioSpeed, relaxed);
  gState._bSoundCardRunning.store(0, relaxed);
  gState._iAdjustSamples.store(0, relaxed);
  gState._bStopProcessing.store(0, relaxed);
  gState._dwTotalBytes.store(0, relaxed);
  gState._iBufferCount.store(0, relaxed);
  gState._bEncoderOpen.store(0, relaxed);
  gState._bDriverCaptureActive.store(0, relaxed);
  gState._pAccumWrite = gState._pPcmAccum;
  gState._iAccumBytes = 0;
}

/* The source is started (or failed to start): a stop asked for meanwhile,
 * as by a refused start-up frame, is posted now, after the source was
 * marked running, so that the worker's stop sequence ends it. */
void FinishSoundCardStart() {
  int32_t state = kStopStarting;
  if (gState._iStopRequest.compare_exchange_strong(state, kStopNone, std::memory_order_acq_rel))
    return;
  gState._iStopRequest.store(kStopPosted, std::memory_order_release);
  PlatPostThreadMessage(gState._dwWorkerThreadId.load(std::memory_order_relaxed), WM_CAPTURE_STOP,
                        0, 0);
}

} // namespace

extern "C" int32_t QUINDEL_CALL QUINDEL_StartCapture(const StartParams *params) {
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
  if (gSettings.DumpAudioData == 1 && params->bRecord == 1)
    LogOpen();

  gState._iSyncOffset.store(params->iSyncOffset, relaxed);

  if (SoundCardMode()) {
    gState._bCaptureEnded.store(0, relaxed);
    gState._iStopRequest.store(kStopStarting, std::memory_order_release);
    PCMREC_ResetRing();
    PCMREC_Prepare(params->iStartDelay, params->iSyncOffset);
    if (PCMREC_Start(params->dwEncoderParam, params->iBitRate) != PLAT_MMSYSERR_NOERROR) {
      FinishSoundCardStart();
      return ERR_SOUNDCARD_START;
    }
    gState._bSoundCardRunning.store(1, relaxed);
    FinishSoundCardStart();
  } else {
    InitAudioDac();
    OpenEncoder(params->iBitRate, params->dwEncoderParam);
    gState._bEncoderOpen.store(1, relaxed);
    gState._bDriverCaptureActive.store(1, relaxed);
  }

  PlatResetEvent(gState._hStopEvent);
  return ERR_NONE;
}

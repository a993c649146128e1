/*
 * capture_run.cpp - one whole simulated recording (see capture_run.h).
 */
#include "capture_run.h"

#include "control/settings.h"
#include "platform/platform.h"
#include "quindel.h"

namespace {
constexpr const char *kSettingsKey = QUINDEL_DEFAULT_SETTINGS_KEY;
constexpr uint32_t kStopWaitMs = 10000;
} // namespace

SimCaptureResult SimRunCapture(const SimCaptureOptions &opt) {
  SimCaptureResult r;
  SimConfigure(opt.sim);
  // Start on a whole virtual second: the tick counter's steps (1 and
  // 15.625 ms both divide a second) then fall alike in every run, and a run
  // replays exactly.
  const int64_t second = 1000 * 1000 * 1000;
  SimRunUntilNs((SimNowNs() / second + 1) * second);
  SimRegistryClear();
  SimRegistrySetDword(kSettingsKey, "FromSoundCard", 1);
  SimRegistrySetDword(kSettingsKey, "PlayPCM", opt.playPcm);
  SimRegistrySetDword(kSettingsKey, "AdjustAudio", opt.adjustAudio);
  SimRegistrySetDword(kSettingsKey, "DumpAudioData", opt.dumpAudioData);

  int32_t status = 0;
  uint32_t threadId = 0, channel = 0;
  OpenParams open{};
  open.pStatus = &status;
  open.pThreadId = &threadId;
  open.pChannel = &channel;
  r.openResult = QUINDEL_Open(&open);
  if (r.openResult != ERR_NONE)
    return r;

  SyncMeterStart();
  StartParams start{};
  start.bRecord = 1;
  start.iBitRate = opt.bitRate;
  start.iStartDelay = opt.startDelayMs;
  start.iSyncOffset = opt.syncOffset;
  start.bMuxEnable = opt.muxEnable;
  start.pszDumpFile = opt.dumpFile;
  PlatHandle ended = PlatCreateEvent();
  r.startResult = QUINDEL_StartCapture(&start);
  if (r.startResult == ERR_NONE) {
    QUINDEL_StartWaitEvent(ended);
    SimRunFor(opt.seconds * 1000.0);
    QUINDEL_UserStopWaitEvent();
    r.stopped = PlatWaitForSingleObject(ended, kStopWaitMs) == PLAT_WAIT_OBJECT_0;
  }
  r.sync = SyncMeterReport();
  SyncMeterStop();
  QUINDEL_Close();
  PlatCloseHandle(ended);
  r.status = status;
  return r;
}

/*
 * monitor_capture.cpp - one sound-card recording with the monitor on.
 */
#include "monitor_sim/monitor_capture.h"

#include "platform/platform.h"
#include "quindel.h"
#include "state/capture_state.h"
#include "control/settings.h"

MonitorCaptureResult RunMonitorCapture(const MonitorCapture &c) {
  MonitorCaptureResult r;
  SimConfigure(c.sim);
  const int64_t second = 1000 * 1000 * 1000; // start on a whole virtual second
  SimRunUntilNs((SimNowNs() / second + 1) * second);
  const char *key = QUINDEL_DEFAULT_SETTINGS_KEY;
  SimRegistryClear();
  SimRegistrySetDword(key, "FromSoundCard", 1);
  SimRegistrySetDword(key, "PlayPCM", 1);
  SimRegistrySetDword(key, "PlayPCMMethod", c.playPcmMethod);
  SimRegistrySetDword(key, "AdjustAudio", c.adjustAudio);

  int32_t status = 0;
  uint32_t threadId = 0, channel = 0;
  OpenParams open{};
  open.pStatus = &status;
  open.pThreadId = &threadId;
  open.pChannel = &channel;
  r.openResult = QUINDEL_Open(&open);
  if (r.openResult != ERR_NONE)
    return r;
  StartParams start{};
  start.bRecord = 1;
  start.iBitRate = 128;
  start.bMuxEnable = 1;
  PlatHandle ended = PlatCreateEvent();
  r.startResult = QUINDEL_StartCapture(&start);
  if (r.startResult == ERR_NONE) {
    if (c.startPlayPcm)
      QUINDEL_StartPlayPCM();
    QUINDEL_StartWaitEvent(ended);
    SimRunFor(c.seconds * 1000.0);
    QUINDEL_UserStopWaitEvent();
    r.stopped = PlatWaitForSingleObject(ended, 10000) == PLAT_WAIT_OBJECT_0;
  }
  r.skippedFrames = gState._iSkippedFrames.load();
  r.lagFlag = gState._bMonitorLag.load();
  SimRunFor(c.settleMs); // the playback library plays out what it holds
  QUINDEL_Close();
  PlatCloseHandle(ended);
  return r;
}

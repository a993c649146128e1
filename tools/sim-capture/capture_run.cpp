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
  auto host = [&](const std::function<int32_t()> &call) {
    return opt.hostCall ? opt.hostCall(call) : call();
  };
  SimCaptureResult r;
  SimConfigure(opt.sim);
  // Start on a whole virtual second: the tick counter's steps (1 and
  // 15.625 ms both divide a second) then fall alike in every run, and a run
  // replays exactly.
  const int64_t second = 1000 * 1000 * 1000;
  // Time moves forward even from a whole second: from 2.3 s it runs to 3 s, and from exactly 2 s
  // also to 3 s.
  SimRunUntilNs((SimNowNs() / second + 1) * second);
  // Otherwise values left by an earlier run in the same process could reach this one's open.
  SimRegistryClear();
  SimRegistrySetDword(kSettingsKey, "FromSoundCard", 1);
  SimRegistrySetDword(kSettingsKey, "PlayPCM", opt.playPcm);
  SimRegistrySetDword(kSettingsKey, "PlayPCMMethod", opt.playPcmMethod);
  SimRegistrySetDword(kSettingsKey, "AdjustAudio", opt.adjustAudio);
  SimRegistrySetDword(kSettingsKey, "DumpAudioData", opt.dumpAudioData);

  HostOpenRecords records;
  records.open.byMuxStream = opt.muxStream;
  // A failed open ends the run here: the later results and status keep their -1, and QUINDEL_Close
  // is not called.
  r.openResult = host([&] { return QUINDEL_Open(&records.open); });
  if (r.openResult != ERR_NONE)
    return r;

  // The meter has to watch before QUINDEL_StartCapture, because it ignores buffers until it has
  // seen recording start.
  SyncMeterStart(opt.series);
  SyncMeterObserveFrames(opt.frameObserver);
  StartParams start{};
  start.bRecord = 1;
  start.iBitRate = opt.bitRate;
  start.iStartDelay = opt.startDelayMs;
  start.iSyncOffset = opt.syncOffset;
  start.bMuxEnable = opt.muxEnable;
  start.pszDumpFile = opt.dumpFile;
  PlatHandle ended = PlatCreateEvent();
  r.startResult = host([&] { return QUINDEL_StartCapture(&start); });
  if (r.startResult == ERR_NONE) {
    if (opt.startPlayPcm)
      host([] {
        QUINDEL_StartPlayPCM();
        return 0;
      });
    host([&] { return QUINDEL_StartWaitEvent(ended); });
    if (opt.during)
      opt.during();
    else
      SimRunFor(opt.seconds * 1000.0);
    r.stopResult = host([] { return QUINDEL_UserStopWaitEvent(); });
    // If the event is not set in time, stopped is false and the run still reports and closes.
    r.stopped = PlatWaitForSingleObject(ended, kStopWaitMs) == PLAT_WAIT_OBJECT_0;
  }
  // Read before the settling time and the close, so that the figures describe the capture's end; a
  // failed start comes through here too.
  r.counters = ReadCaptureCounters();
  r.sync = SyncMeterReport();
  SyncMeterObserveFrames(nullptr);
  SyncMeterStop();
  if (opt.settleMs > 0)
    SimRunFor(opt.settleMs); // the playback library plays out what it holds
  r.closeResult = host([] { return QUINDEL_Close(); });
  // The library was given this handle, so it is closed only after QUINDEL_Close has returned.
  PlatCloseHandle(ended);
  r.status = records.status;
  return r;
}

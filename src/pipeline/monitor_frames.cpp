/*
 * monitor_frames.cpp - the monitor's per-frame steps.
 *
 * Preview hands every frame to the playback library as it comes. Record
 * stores the capture's first 500 frames in the store (modes 0 and 1),
 * counts a pre-roll of 35 frames after QUINDEL_StartPlayPCM (mode 1), and
 * then plays (mode 2): by ring replay, where each frame takes the slot of
 * the stored frame it replaces, so that every frame is heard as many frames
 * after its capture as the store holds; or by handing the whole store over
 * at once and every later frame directly. A set lag flag makes the next
 * frame that would be handed over be skipped and counted instead.
 *
 * The start tick of playback is read just before the first frame is handed
 * over, never after: a tick that passed between the two would put the
 * playback position ahead of the clock, which the lag check counts as out
 * of step at every later check.
 *
 * Every step runs only while the monitor is set up (monitor_guard.h).
 */
#include <cstring>

#include "extern/playback.h"
#include "pipeline/monitor.h"
#include "pipeline/monitor_guard.h"
#include "platform/platform.h"
#include "state/capture_state.h"

namespace {

constexpr int32_t kPreRollFrames = 35;

/* Reads and clears the lag flag in one step, so that a check that sets it
 * at the same moment is not lost. */
bool TakeMonitorLag() {
  return gState._bMonitorLag.exchange(0) == 1;
}

void StoreFrame(const uint8_t *frame) {
  int32_t stored = gState._iStoredFrames;
  if (stored < 0 || stored >= kMonitorFrames)
    return; // the store keeps the capture's first 500 frames
  std::memcpy(gState._pMonitorFrame[stored], frame, kPcmFrameBytes);
  gState._iStoredFrames = stored + 1;
}

void CountPreRoll() {
  if (++gState._iPreRollFrames != kPreRollFrames)
    return;
  int32_t preRoll = 1; // a QUINDEL_StartPlayPCM at this moment keeps its mode 1
  gState._iPlayMode.compare_exchange_strong(preRoll, 2);
}

void ReplayFromRing(const uint8_t *frame) {
  int32_t stored = gState._iStoredFrames; // 35 to 500 in ring replay
  uint8_t *slot = gState._pMonitorFrame[gState._iReplayIndex];
  if (TakeMonitorLag()) {
    gState._iSkippedFrames.fetch_add(1); // the stored frame is overwritten unplayed
  } else {
    if (gState._bFirstReplay == 1) {
      gState._dwPlayStartTick.store(PlatGetTickCount());
      gState._bFirstReplay = 0;
    }
    PLAYPCM_AddBuffer(slot);
  }
  std::memcpy(slot, frame, kPcmFrameBytes);
  if (++gState._iReplayIndex >= stored)
    gState._iReplayIndex = 0;
}

void FlushThenPlayDirect(const uint8_t *frame) {
  int32_t stored = gState._iStoredFrames;
  if (stored >= 0) {
    // The first frame of mode 2: the store goes over at once; this frame is
    // neither played nor stored, and the lag flag stays as it is.
    gState._dwPlayStartTick.store(PlatGetTickCount());
    for (int32_t i = 0; i < stored; ++i)
      PLAYPCM_AddBuffer(gState._pMonitorFrame[i]);
    gState._iStoredFrames = -1;
    return;
  }
  if (TakeMonitorLag())
    gState._iSkippedFrames.fetch_add(1);
  else
    PLAYPCM_AddBuffer(frame);
}

} // namespace

void MonitorPreviewFrame(const uint8_t *frame) {
  if (!EnterMonitor())
    return;
  if (gState._dwPlayStartTick.load() == 0)
    gState._dwPlayStartTick.store(PlatGetTickCount());
  if (TakeMonitorLag())
    gState._iSkippedFrames.fetch_add(1);
  else
    PLAYPCM_AddBuffer(frame);
  LeaveMonitor();
}

void MonitorRecordFrame(const uint8_t *frame) {
  if (!EnterMonitor())
    return;
  int32_t mode = gState._iPlayMode.load();
  if (mode != 2) {
    StoreFrame(frame);
    if (mode == 1)
      CountPreRoll();
  } else if (gSettings.PlayPCMMethod != 0) {
    ReplayFromRing(frame);
  } else {
    FlushThenPlayDirect(frame);
  }
  LeaveMonitor();
}

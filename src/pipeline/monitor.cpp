/*
 * monitor.cpp - setting up and releasing the monitor playback, its start
 * values, and the host's monitor entry points.
 *
 * The monitor exists while the setting PlayPCM is not 0: OpenMonitor takes
 * the 500 frame blocks of the store, locked, and initialises the playback
 * library; CloseMonitor frees them and closes the library. Both keep track
 * of whether the monitor is set up (monitor_guard.h), so that:
 *  - a release without a set-up (QUINDEL_StartPlayBack, then Close) does
 *    nothing and reports 0, and never frees a block twice;
 *  - QUINDEL_StopPlayBack sets the monitor up only from Open to Close
 *    (_bMonitorAllowed): outside an Open nothing would release it;
 *  - a set-up while set up (QUINDEL_StopPlayBack twice) first releases, so
 *    that every set-up starts alike: fresh blocks, the playback library
 *    initialised anew, and no block taken twice;
 *  - a frame step or lag check that runs while the monitor is released does
 *    nothing: it neither touches a freed block nor calls the closed library;
 *  - when a block cannot be allocated or locked, the blocks taken so far
 *    are freed, the playback library is not initialised and the monitor
 *    stays released, so it is silent until a later set-up succeeds;
 *    OpenMonitor then reports ERR_NO_MEMORY (44).
 * A set-up also restarts playback's timing and the ring: the playback
 * library counts its position from 0 again, so the start tick goes back to
 * "not begun" (else every later lag check would measure from the earlier
 * playback and skip a frame), and the replay index to slot 0 of the emptied
 * store.
 */
#include <thread>

#include "base/memory_block.h"
#include "extern/playback.h"
#include "pipeline/monitor.h"
#include "pipeline/monitor_guard.h"
#include "quindel.h"
#include "state/capture_state.h"

int32_t BeginMonitorChange() {
  for (;;) {
    int32_t found = gState._iMonitorSetUp.load();
    if (found != kMonitorChanging &&
        gState._iMonitorSetUp.compare_exchange_weak(found, kMonitorChanging)) {
      while (gState._iMonitorUsers.load() != 0)
        std::this_thread::yield();
      return found;
    }
    std::this_thread::yield();
  }
}

void EndMonitorChange(int32_t state) {
  gState._iMonitorSetUp.store(state);
}

namespace {

void FreeMonitorBlocks() {
  for (int32_t i = 0; i < kMonitorFrames; ++i) {
    MemoryBlock block{gState._hMonitorBlock[i], gState._pMonitorFrame[i]};
    FreeBlock(&block);
    gState._hMonitorBlock[i] = nullptr;
    gState._pMonitorFrame[i] = nullptr;
  }
}

/* Takes the 500 blocks in slot order: 1, or 0 with none kept. */
int AllocateMonitorBlocks() {
  for (int32_t i = 0; i < kMonitorFrames; ++i) {
    MemoryBlock block;
    if (!AllocateBlock(kPcmFrameBytes, &block)) {
      FreeMonitorBlocks();
      return 0;
    }
    gState._hMonitorBlock[i] = block.hMem;
    gState._pMonitorFrame[i] = static_cast<uint8_t *>(block.pData);
  }
  return 1;
}

/* Frees the blocks and closes the playback library; the caller holds the
 * change. */
int32_t ReleaseMonitor() {
  FreeMonitorBlocks();
  return PLAYPCM_Close();
}

} // namespace

namespace {

/* The set-up; onlyWhileOpen: none outside an Open (_bMonitorAllowed, read
 * inside the change, so that a set-up and Close's release never cross). */
int32_t SetUpMonitor(bool onlyWhileOpen) {
  if (gSettings.PlayPCM == 0)
    return 0;
  const int32_t found = BeginMonitorChange();
  if (onlyWhileOpen && gState._bMonitorAllowed.load() == 0) {
    EndMonitorChange(found);
    return 0;
  }
  if (found == kMonitorSetUp)
    ReleaseMonitor();
  gState.ResetMonitor(); // playback's timing, the store and the ring from the start
  if (!AllocateMonitorBlocks()) {
    EndMonitorChange(kMonitorReleased);
    return ERR_NO_MEMORY;
  }
  int32_t result = PLAYPCM_Init(kPcmFrameBytes, kMonitorFrames);
  EndMonitorChange(kMonitorSetUp);
  return result;
}

} // namespace

int32_t OpenMonitor() {
  return SetUpMonitor(false);
}

int32_t CloseMonitor() {
  if (BeginMonitorChange() != kMonitorSetUp) {
    EndMonitorChange(kMonitorReleased);
    return 0;
  }
  int32_t result = ReleaseMonitor();
  EndMonitorChange(kMonitorReleased);
  return result;
}

void ResetMonitorForCapture() {
  gState.ResetMonitor(); // also without a lag found
}

extern "C" {

void QUINDEL_CALL QUINDEL_StartPlayPCM(void) {
  gState._iPlayMode.store(1);
}

/* Pause and restart reach the playback library only while it is set up: a
 * released library is not called. */
int32_t QUINDEL_CALL QUINDEL_PausePlayPCM(void) {
  if (gSettings.PlayPCM == 0 || !EnterMonitor())
    return 0;
  int32_t result = PLAYPCM_Pause();
  LeaveMonitor();
  return result;
}

int32_t QUINDEL_CALL QUINDEL_RestartPlayPCM(void) {
  if (gSettings.PlayPCM == 0 || !EnterMonitor())
    return 0;
  int32_t result = PLAYPCM_Restart();
  LeaveMonitor();
  return result;
}

int32_t QUINDEL_CALL QUINDEL_StartPlayBack(void) {
  return CloseMonitor();
}

/* Outside an Open (before the first, after Close) nothing is set up: Close
 * would never free it. */
int32_t QUINDEL_CALL QUINDEL_StopPlayBack(void) {
  return SetUpMonitor(true);
}

} // extern "C"

/*
 * monitor_guard.h - who may use the monitor store and the playback library.
 *
 * The store and the playback library's set-up are taken and released by
 * host threads (Open, Close, QUINDEL_StopPlayBack, QUINDEL_StartPlayBack),
 * possibly while a capture runs, and used by the worker (frame steps), by
 * the drift controller's thread (lag check) and by host threads (pause,
 * restart). _iMonitorSetUp says whether they exist; _iMonitorUsers counts
 * the users inside. A user counts itself in, then looks at the state; a
 * change marks the state "being changed", then waits until no user is
 * inside. Both sides use sequentially consistent operations, so a user
 * either sees the monitor set up and is waited for, or sees it changing or
 * released and does nothing. A user is inside for one frame step (one block
 * copy, or the flush of at most 500 frames), so the wait is short.
 */
#ifndef QUINDEL_PIPELINE_MONITOR_GUARD_H
#define QUINDEL_PIPELINE_MONITOR_GUARD_H

#include <cstdint>

#include "state/capture_state.h"

constexpr int32_t kMonitorReleased = 0;
constexpr int32_t kMonitorSetUp = 1;
constexpr int32_t kMonitorChanging = 2;

/* True when the monitor is set up: the caller is then inside and must call
 * LeaveMonitor. False: nothing to do, the caller is not inside. */
inline bool EnterMonitor() {
  gState._iMonitorUsers.fetch_add(1);
  if (gState._iMonitorSetUp.load() == kMonitorSetUp)
    return true;
  gState._iMonitorUsers.fetch_sub(1);
  return false;
}

inline void LeaveMonitor() {
  gState._iMonitorUsers.fetch_sub(1);
}

/* For a set-up or a release: waits for another host thread's change to end,
 * marks the monitor as being changed, waits until no user is inside and
 * returns the state it found (released or set up). EndMonitorChange ends
 * the change with the new state. */
int32_t BeginMonitorChange();
void EndMonitorChange(int32_t state);

#endif

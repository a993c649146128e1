/*
 * monitor_lag.cpp - the lag check: is playback in step with the clock?
 *
 * Run with the drift controller, about every 15 s of audio. The position is
 * what the playback library has played plus 1152 sample frames for every
 * skipped frame; the clock gives 44.1 sample frames per millisecond since
 * playback began. Playback is in step when the clock is ahead of the
 * position by 0 to 1152 sample frames (one PcmFrame); otherwise the flag
 * makes the next frame be skipped.
 *
 * The elapsed sample frames are formed in 64 bits: in 32 bits the product
 * of the milliseconds and 441 overflows after about 81 minutes, and every
 * later check would find playback out of step. Both counts are then taken
 * modulo 2^32 and compared by their 32-bit difference, which stays right
 * when the position wraps (after about 27 hours) and for any capture
 * shorter than the tick counter's wrap (49.7 days).
 */
#include "extern/playback.h"
#include "pipeline/monitor.h"
#include "pipeline/monitor_guard.h"
#include "platform/platform.h"
#include "state/capture_state.h"

void UpdateMonitorLag() {
  if (!EnterMonitor())
    return;
  uint32_t position =
      PLAYPCM_GetPosition() + kFrameSamples * static_cast<uint32_t>(gState._iSkippedFrames.load());
  // While playback has not begun the start tick is 0: the tick count itself
  // is measured, which leaves the flag set.
  uint32_t ms = PlatGetTickCount() - gState._dwPlayStartTick.load();
  uint32_t elapsed = static_cast<uint32_t>(static_cast<uint64_t>(ms) * 441u / 10u);
  uint32_t ahead = elapsed - position;
  gState._bMonitorLag.store(ahead <= static_cast<uint32_t>(kFrameSamples) ? 0 : 1);
  LeaveMonitor();
}

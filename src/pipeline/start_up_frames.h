/*
 * start_up_frames.h - the start-up frame count (_iMuteFrames), delivery's
 * own.
 *
 * Positive: the start-up silent frames still due, which delivery counts
 * down as it hands them over (and forgoes in a capture without delivery).
 * Negative: the frames the sound-card source still skips (a negative
 * start-up delay). Outside delivery it changes only through
 * SetStartUpFrames: the sound-card start sets it from the delay, and the
 * source's skip lifts it by one a frame; every capture's start resets it to
 * 0 with delivery's group (capture_state.h). Written on the host's thread
 * by the start and on the worker afterwards; the callback only reads it.
 */
#ifndef QUINDEL_PIPELINE_START_UP_FRAMES_H
#define QUINDEL_PIPELINE_START_UP_FRAMES_H

#include <atomic>
#include <cstdint>

#include "state/capture_state.h"

inline void SetStartUpFrames(int32_t frames) {
  gState._iMuteFrames.store(frames, std::memory_order_relaxed);
}

#endif

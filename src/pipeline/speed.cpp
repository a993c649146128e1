/*
 * speed.cpp - the two exported operations that change the encoder's speed
 * value.
 *
 * _iSpeed is lowered no further than the setting MinAudioSpeed and raised
 * without a limit of its own; neither operation checks the sign of n or
 * whether a capture runs. Host threads may call both at once, so the change
 * is one atomic read-modify-write, and the sum saturates at the limits of a
 * signed 32-bit value instead of wrapping (a wrap would turn the fastest
 * setting into the slowest). The new value goes to the encoder, which may
 * be encoding on the worker at that moment.
 */
#include <cstdint>

#include "base/saturate.h"
#include "extern/encoder.h"
#include "quindel.h"
#include "state/capture_state.h"

namespace {

/* Adds delta to _iSpeed, not below floor when applyFloor; returns the new
 * value after handing it to the encoder. */
int32_t ChangeSpeed(int64_t delta, bool applyFloor) {
  int32_t current = gState._iSpeed.load(std::memory_order_relaxed);
  int32_t next;
  do {
    next = SaturateToInt32(current + delta);
    if (applyFloor && next < gSettings.MinAudioSpeed)
      next = gSettings.MinAudioSpeed;
  } while (!gState._iSpeed.compare_exchange_weak(current, next, std::memory_order_relaxed));
  ENCODER_SetSpeed(next);
  return next;
}

} // namespace

extern "C" {

int32_t QUINDEL_CALL QUINDEL_DecreaseSpeed(int32_t n) {
  return ChangeSpeed(-static_cast<int64_t>(n), true);
}

int32_t QUINDEL_CALL QUINDEL_IncreaseSpeed(int32_t n) {
  return ChangeSpeed(n, false);
}

} // extern "C"

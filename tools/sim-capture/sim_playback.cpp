/*
 * sim_playback.cpp - the lean playback library. It reads the first byte of
 * every frame it is handed (a frame from released memory shows under the
 * address sanitizer) and counts it; its position follows the tick clock
 * from the last reset or restart, as if every frame were played the moment
 * it is due.
 */
#include "extern/playback.h"
#include "platform/platform.h"
#include "sim_outside_counts.h"

extern "C" {

int32_t OUTSIDE_CALL PLAYPCM_Init(uint32_t, uint32_t) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Close(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Reset(void) {
  sim_outside::gPlayStartTick = PlatGetTickCount();
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_AddBuffer(const uint8_t *frame) {
  volatile uint8_t first = frame ? frame[0] : 0;
  (void)first;
  sim_outside::Count(sim_outside::gPlayed);
  return 0;
}
uint32_t OUTSIDE_CALL PLAYPCM_GetPosition(void) {
  const uint32_t ms = PlatGetTickCount() - sim_outside::gPlayStartTick.load();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms) * 441u / 10u);
}
int32_t OUTSIDE_CALL PLAYPCM_Pause(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Restart(void) {
  sim_outside::gPlayStartTick = PlatGetTickCount();
  return 0;
}

} // extern "C"

/*
 * fake_playback.cpp - the fake PCM playback library: records every call
 * (AddBuffer with the frame's first byte) and returns scripted results.
 */
#include "extern/playback.h"
#include "fakes/fake_calls.h"

extern "C" {
int32_t OUTSIDE_CALL PLAYPCM_Init(uint32_t bytes, uint32_t count) {
  return (int32_t)fakes::Record("PLAYPCM_Init", {bytes, count});
}
int32_t OUTSIDE_CALL PLAYPCM_Close(void) { return (int32_t)fakes::Record("PLAYPCM_Close", {}); }
int32_t OUTSIDE_CALL PLAYPCM_Reset(void) { return (int32_t)fakes::Record("PLAYPCM_Reset", {}); }
int32_t OUTSIDE_CALL PLAYPCM_AddBuffer(const uint8_t *frame) {
  return (int32_t)fakes::Record("PLAYPCM_AddBuffer", {frame ? frame[0] : -1});
}
uint32_t OUTSIDE_CALL PLAYPCM_GetPosition(void) {
  return (uint32_t)fakes::Record("PLAYPCM_GetPosition", {});
}
int32_t OUTSIDE_CALL PLAYPCM_Pause(void) { return (int32_t)fakes::Record("PLAYPCM_Pause", {}); }
int32_t OUTSIDE_CALL PLAYPCM_Restart(void) {
  return (int32_t)fakes::Record("PLAYPCM_Restart", {});
}
}

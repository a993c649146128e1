// STUB: replaced by the playback library.
#include "extern/playback.h"
extern "C" {
// Each operation ignores its arguments and returns 0, so callers see success and a position that
// stays at 0, while nothing is queued or played.
int32_t OUTSIDE_CALL PLAYPCM_Init(uint32_t, uint32_t) { return 0; }
int32_t OUTSIDE_CALL PLAYPCM_Close(void) { return 0; }
int32_t OUTSIDE_CALL PLAYPCM_Reset(void) { return 0; }
int32_t OUTSIDE_CALL PLAYPCM_AddBuffer(const uint8_t *) { return 0; }
uint32_t OUTSIDE_CALL PLAYPCM_GetPosition(void) { return 0; }
int32_t OUTSIDE_CALL PLAYPCM_Pause(void) { return 0; }
int32_t OUTSIDE_CALL PLAYPCM_Restart(void) { return 0; }
}

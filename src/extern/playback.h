/*
 * playback.h - the PCM playback library as Quindel calls it.
 *
 * Frames are 4608 bytes: 1152 stereo sample frames of two signed 16-bit
 * values at 44100 Hz. The library is called from the worker, from host
 * threads and from the wave-input callback thread at the same time.
 */
#ifndef QUINDEL_EXTERN_PLAYBACK_H
#define QUINDEL_EXTERN_PLAYBACK_H

#include <stdint.h>

#include "outside_call.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Afterwards up to frameCount frames of frameBytes can be queued. */
OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_Init(uint32_t frameBytes, uint32_t frameCount);
OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_Close(void);
/* Nothing queued afterwards; the position counts from 0. */
OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_Reset(void);
/* Queues one frame; the library is done with the bytes when it returns. */
OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_AddBuffer(const uint8_t *frame);
/* Sample frames played since the last reset. */
OUTSIDE_API uint32_t OUTSIDE_CALL PLAYPCM_GetPosition(void);
OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_Pause(void);
OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_Restart(void);

#ifdef __cplusplus
}
#endif

#endif

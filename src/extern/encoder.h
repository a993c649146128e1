/*
 * encoder.h - the MPEG audio encoder library as Quindel calls it.
 *
 * Five operations; on Windows they are bound by ordinals 1 to 5, on Linux by
 * name from the encoder library. Each PcmFrame (1152 stereo sample frames,
 * 4608 bytes) becomes one MPEG-1 Layer II frame at 44100 Hz.
 *
 * EncoderOutput: the caller points pEncOut at its output area of
 * ENCODER_OUTPUT_AREA_BYTES before the first encode; ENCODER_EncodeFrame
 * writes the frame's bytes there (never more than the area holds) and sets
 * iEncOutSize. No caller reads a result.
 */
#ifndef QUINDEL_EXTERN_ENCODER_H
#define QUINDEL_EXTERN_ENCODER_H

#include <stdint.h>

#include "outside_call.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ENCODER_OUTPUT_AREA_BYTES = 1540 };

/* Five 32-bit fields, handed by value. */
typedef struct EncoderParams {
  uint32_t dwZero;         /* 0 */
  const char *pszName;     /* the constant text "abc" */
  int32_t iBitRate;        /* kbit/s */
  uint32_t dwEncoderParam; /* from StartParams, unchanged */
  uint32_t dwTwo;          /* 2 */
} EncoderParams;

typedef struct EncoderOutput {
  uint8_t *pEncOut;    /* address of the encoded bytes */
  int32_t iEncOutSize; /* their count */
} EncoderOutput;

OUTSIDE_API int32_t OUTSIDE_CALL ENCODER_Init(void);                           /* ordinal 1 */
OUTSIDE_API int32_t OUTSIDE_CALL ENCODER_Open(EncoderParams params);           /* ordinal 2 */
OUTSIDE_API int32_t OUTSIDE_CALL ENCODER_EncodeFrame(const uint8_t *frame,
                                                     EncoderOutput *output); /* ordinal 3 */
OUTSIDE_API int32_t OUTSIDE_CALL ENCODER_SetSpeed(int32_t speed);              /* ordinal 4 */
OUTSIDE_API int32_t OUTSIDE_CALL ENCODER_Close(void);                          /* ordinal 5 */

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__i386__)
static_assert(sizeof(EncoderParams) == 20, "EncoderParams is five 32-bit fields on the call");
static_assert(sizeof(EncoderOutput) == 8, "EncoderOutput is two 32-bit fields");
#endif

#endif

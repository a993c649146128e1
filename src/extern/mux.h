/*
 * mux.h - the multiplexer library as Quindel calls it.
 *
 * MxAddBuffer takes one buffer of MPEG audio for a stream. The results 2, 3,
 * 4, 8 and 11 are failures (the bytes were not taken); every other value
 * means that the bytes were taken, and the multiplexer is done with them
 * when the call returns.
 */
#ifndef QUINDEL_EXTERN_MUX_H
#define QUINDEL_EXTERN_MUX_H

#include <stdint.h>

#include "outside_call.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t MxMessage;

/* 24 bytes on 32-bit x86. */
typedef struct MxBuffer {
  uint32_t dwOne;        /* offset 0: 1 */
  uint32_t dwBytes;      /* offset 4: number of bytes at pData */
  uint32_t dwReserved8;  /* offset 8: never written by Quindel */
  uint32_t dwReserved12; /* offset 12: never written by Quindel */
  uint32_t dwZero;       /* offset 16: 0 */
  const uint8_t *pData;  /* offset 20: the bytes */
} MxBuffer;

OUTSIDE_API MxMessage MxAddBuffer(unsigned char stream, MxBuffer *buffer);

/* The results that mean the multiplexer did not take the bytes. */
static inline int MxIsFailure(MxMessage result) {
  return result == 2 || result == 3 || result == 4 || result == 8 || result == 11;
}

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__i386__)
static_assert(sizeof(MxBuffer) == 24, "MxBuffer is 24 bytes");
#endif

#endif

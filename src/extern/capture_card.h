/*
 * capture_card.h - the capture-card driver library and the chip-control
 * library as Quindel calls them.
 *
 * The device handle is the host's (OpenParams.hDevice); the channel is the
 * host's channel value, read at the moment of each call. A buffer handed to
 * QBT_AddBuffer is written by the driver, which then signals the event in
 * its Overlapped record.
 */
#ifndef QUINDEL_EXTERN_CAPTURE_CARD_H
#define QUINDEL_EXTERN_CAPTURE_CARD_H

#include <stdint.h>

#include "outside_call.h"

#ifdef __cplusplus
extern "C" {
#endif

/* OVERLAPPED: four words that belong to the driver, then the event. */
typedef struct DriverOverlapped {
  uintptr_t dwDriver[4];
  void *hEvent;
} DriverOverlapped;

/* Seventeen little-endian 32-bit words; word 16 carries the lost-data
 * query (1 in the query record) and its answer (in the status record). */
typedef struct CaptureStatusRecord {
  uint32_t dwWord[17];
} CaptureStatusRecord;

enum {
  QBT_ADD_ACCEPTED = 1,  /* QBT_AddBuffer: the driver has the buffer */
  QBT_RESULT_DONE = 0,   /* QBT_GetOverlappedResult: completed */
  QBT_RESULT_LAST = 31   /* completed, not to be handed back */
};

OUTSIDE_API int32_t OUTSIDE_CALL QBT_AddBuffer(void *device, uint32_t channel, uint32_t zero,
                                               uint32_t one, uint8_t *data, uint32_t length,
                                               DriverOverlapped *overlapped);
OUTSIDE_API int32_t OUTSIDE_CALL QBT_GetOverlappedResult(DriverOverlapped *overlapped, uint32_t wait,
                                                         uint32_t *bytes);
OUTSIDE_API int32_t OUTSIDE_CALL QBT_StopCapture(void *device, uint32_t channel);
OUTSIDE_API int32_t OUTSIDE_CALL QBT_GetCaptureStatus(void *device, uint32_t channel,
                                                      CaptureStatusRecord *query,
                                                      CaptureStatusRecord *status);

/* Chip control: 0 on success. */
OUTSIDE_API int32_t OUTSIDE_CALL CHIPCTL_InitAudioDAC(void *device);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__i386__)
static_assert(sizeof(DriverOverlapped) == 20, "OVERLAPPED is 20 bytes");
static_assert(sizeof(CaptureStatusRecord) == 68, "CaptureStatusRecord is 68 bytes");
#endif

#endif

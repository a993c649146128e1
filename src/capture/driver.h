/*
 * driver.h - the capture-card driver source: buffer set-up and release,
 * the DAC initialisation and the driver stop. The exported entry points
 * (QUINDEL_AllocateBuffers .. QUINDEL_AudioLostData) are in quindel.h.
 */
#ifndef QUINDEL_CAPTURE_DRIVER_H
#define QUINDEL_CAPTURE_DRIVER_H

#include <cstdint>

#include "state/capture_state.h"

int32_t AllocateCaptureBuffer(CaptureBuffer *entry);

/* The set of AudioBufferCount buffers, any earlier set released first: 0,
 * or 7 with none kept. Open's set-up; QUINDEL_AllocateBuffers outside a
 * capture. */
int32_t SetUpCaptureBuffers();

/* Releases every entry that has a buffer, the driver stopped first when it
 * still holds one. Close's release; QUINDEL_FreeBuffers outside a
 * capture. */
void ReleaseCaptureBuffers();

void FreeCaptureBuffer(CaptureBuffer *entry);
void InitAudioDac();      // CHIPCTL_InitAudioDAC(_hDevice); result not acted on
void StopDriverCapture(); // QBT_StopCapture(_hDevice, channel); result not used

/* The host's channel value, read now through _pChannel (0 without one). */
uint32_t DriverChannel();

/* The number of table entries in use: AudioBufferCount, or 0 when the
 * setting lies outside 1 to 60 (such a count sets up no buffer at all). */
uint32_t UsedCaptureBufferCount();

/* Hands one set-up buffer to the driver (QBT_AddBuffer with AudioBufferSize
 * bytes): true when the driver took it. */
bool HandBufferToDriver(uint32_t index);

#endif

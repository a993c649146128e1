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
void FreeCaptureBuffer(CaptureBuffer *entry);
void InitAudioDac();   // CHIPCTL_InitAudioDAC(_hDevice); result not acted on
void StopDriverCapture(); // QBT_StopCapture(_hDevice, channel); result not used

#endif

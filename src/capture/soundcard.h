/*
 * soundcard.h - the sound-card source: wave input, the completed-header
 * ring, the worker's processing of a buffer, and the stop sequence.
 */
#ifndef QUINDEL_CAPTURE_SOUNDCARD_H
#define QUINDEL_CAPTURE_SOUNDCARD_H

#include <cstdint>

#include "platform/platform.h"

void PCMREC_ResetRing();
int32_t PCMREC_Prepare(int32_t startDelayMs, int32_t syncOffset);
/* 0, a wave-input error code, or kStartEncoderRefused when the encoder
 * cannot be opened for the bit rate (nothing else is opened then). */
uint32_t PCMREC_Start(uint32_t encoderParam, int32_t bitRate);
constexpr uint32_t kStartEncoderRefused = 0xFFFFFFFFu;
void PLAT_CALLBACK PCMREC_WaveInProc(PlatHandle device, uint32_t message, uintptr_t instance,
                                     uintptr_t param1, uintptr_t param2);
int PCMREC_PushHeader(PlatWaveHdr *header);
PlatWaveHdr *PCMREC_PopHeader();
void PCMREC_ProcessHeader(PlatWaveHdr *header);
/* The chunks of one completed header to the framer, as processing hands
 * them on, without re-queueing it (the stop's flush). */
void PCMREC_PassHeader(PlatWaveHdr *header);
void PCMREC_Stop();

#endif

/*
 * encoder_binding.h - the encoder open sequence over the five operations.
 */
#ifndef QUINDEL_PIPELINE_ENCODER_BINDING_H
#define QUINDEL_PIPELINE_ENCODER_BINDING_H

#include <cstdint>

/* ENCODER_Init, ENCODER_SetSpeed(_iSpeed), ENCODER_Open with the capture's
 * EncoderParams; the EncoderOutput is set to the output area, size 0.
 * False when ENCODER_Open reports a failure (non-zero); the encoder is then
 * closed again. */
bool OpenEncoder(int32_t bitRate, uint32_t encoderParam);

#endif

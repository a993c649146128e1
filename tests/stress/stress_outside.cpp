/*
 * stress_outside.cpp - lean encoder, multiplexer and playback library for
 * the stress tests (the capture card is the simulated one): they take
 * everything and keep nothing.
 */
#include <cstring>

#include "extern/encoder.h"
#include "extern/mux.h"
#include "extern/playback.h"

extern "C" {

int32_t OUTSIDE_CALL ENCODER_Init(void) {
  return 0;
}
int32_t OUTSIDE_CALL ENCODER_Open(EncoderParams) {
  return 0;
}
int32_t OUTSIDE_CALL ENCODER_SetSpeed(int32_t) {
  return 0;
}
int32_t OUTSIDE_CALL ENCODER_Close(void) {
  return 0;
}
int32_t OUTSIDE_CALL ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *output) {
  if (output && output->pEncOut) {
    std::memset(output->pEncOut, frame ? frame[0] : 0, 418);
    output->iEncOutSize = 418;
  }
  return 0;
}

MxMessage MxAddBuffer(unsigned char, MxBuffer *) {
  return 0;
}

int32_t OUTSIDE_CALL PLAYPCM_Init(uint32_t, uint32_t) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Close(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Reset(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_AddBuffer(const uint8_t *frame) {
  volatile uint8_t first = frame ? frame[0] : 0; // the frame must be readable
  (void)first;
  return 0;
}
uint32_t OUTSIDE_CALL PLAYPCM_GetPosition(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Pause(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Restart(void) {
  return 0;
}

} // extern "C"

/*
 * sim_encoder.cpp - the lean encoder (lean_encoder.h) as the encoder
 * library's five operations, counting the frames it encodes.
 */
#include "extern/encoder.h"
#include "lean_encoder.h"
#include "sim_outside_counts.h"

extern "C" {

int32_t OUTSIDE_CALL ENCODER_Init(void) {
  return 0;
}
int32_t OUTSIDE_CALL ENCODER_Open(EncoderParams params) {
  return LeanEncoderOpen(params.iBitRate);
}
int32_t OUTSIDE_CALL ENCODER_SetSpeed(int32_t) {
  return 0;
}
int32_t OUTSIDE_CALL ENCODER_Close(void) {
  return 0;
}

int32_t OUTSIDE_CALL ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *output) {
  sim_outside::Count(sim_outside::gEncoded);
  return LeanEncoderEncode(frame, output);
}

} // extern "C"

/*
 * null_encoder.cpp - an encoder that costs nothing, for timing the
 * library's own per-frame work: it leaves a 418-byte frame (128 kbit/s) in
 * the output area without computing or writing it. The multiplexer, the
 * playback library and the capture card are the simulated platform's lean
 * ones, which count what they get.
 */
#include "extern/encoder.h"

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
int32_t OUTSIDE_CALL ENCODER_EncodeFrame(const uint8_t *, EncoderOutput *output) {
  output->iEncOutSize = 418;
  return 418;
}

} // extern "C"

/*
 * sim_encoder.cpp - the lean encoder: every frame becomes 418 bytes (one
 * 128 kbit/s frame) that start like a Layer II frame header and carry the
 * frame's first byte, so that a frame read from released memory shows.
 */
#include <cstring>

#include "extern/encoder.h"
#include "sim_outside_counts.h"

namespace {
constexpr int32_t kEncodedBytes = 418;
}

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
  sim_outside::Count(sim_outside::gEncoded);
  if (output && output->pEncOut) {
    std::memset(output->pEncOut, frame ? frame[0] : 0, kEncodedBytes);
    output->pEncOut[0] = 0xFF;
    output->pEncOut[1] = 0xFD;
    output->iEncOutSize = kEncodedBytes;
  }
  return 0;
}

} // extern "C"

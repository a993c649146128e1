/*
 * null_encoder.cpp - the wrapped encoder operations (see null_encoder.h):
 * the real encoder, or the lean one of the simulated captures
 * (tools/sim-capture/lean_encoder.h).
 */
#include "null_encoder.h"

#include <atomic>

#include "extern/encoder.h"
#include "lean_encoder.h"

extern "C" {
// With --wrap the linker binds each __real_ name to the encoder library's own function and sends
// calls of the plain name to the __wrap_ one, so both spellings must match the wrapped symbol
// exactly.
int32_t OUTSIDE_CALL __real_ENCODER_Init(void);
int32_t OUTSIDE_CALL __real_ENCODER_Open(EncoderParams params);
int32_t OUTSIDE_CALL __real_ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *output);
int32_t OUTSIDE_CALL __real_ENCODER_SetSpeed(int32_t speed);
int32_t OUTSIDE_CALL __real_ENCODER_Close(void);
}

namespace {
// Read afresh by every wrapper: a change between opening and closing would send one session's
// calls to two encoders, so the choice has to be made before the first call.
std::atomic<bool> gNull{false};
} // namespace

void UseNullEncoder(bool use) {
  gNull = use;
}

extern "C" {

int32_t OUTSIDE_CALL __wrap_ENCODER_Init(void) {
  return gNull ? 0 : __real_ENCODER_Init();
}

int32_t OUTSIDE_CALL __wrap_ENCODER_Open(EncoderParams params) {
  // The lean encoder takes nothing but the bit rate; the other parameters have no effect on it.
  return gNull ? LeanEncoderOpen(params.iBitRate) : __real_ENCODER_Open(params);
}

int32_t OUTSIDE_CALL __wrap_ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *output) {
  return gNull ? LeanEncoderEncode(frame, output) : __real_ENCODER_EncodeFrame(frame, output);
}

int32_t OUTSIDE_CALL __wrap_ENCODER_SetSpeed(int32_t speed) {
  return gNull ? 0 : __real_ENCODER_SetSpeed(speed);
}

int32_t OUTSIDE_CALL __wrap_ENCODER_Close(void) {
  return gNull ? 0 : __real_ENCODER_Close();
}

} // extern "C"

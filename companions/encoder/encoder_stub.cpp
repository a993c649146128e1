// STUB: replaced by the encoder library.
#include "extern/encoder.h"
extern "C" {
int32_t OUTSIDE_CALL ENCODER_Init(void) { return 0; }
// Fails for any parameters, although Init before it returns 0.
int32_t OUTSIDE_CALL ENCODER_Open(EncoderParams) { return -1; }
// Sets the size to 0 before failing, so no stale byte count remains; a null out is skipped.
int32_t OUTSIDE_CALL ENCODER_EncodeFrame(const uint8_t *, EncoderOutput *out) { if (out) out->iEncOutSize = 0; return -1; }
int32_t OUTSIDE_CALL ENCODER_SetSpeed(int32_t) { return 0; }
int32_t OUTSIDE_CALL ENCODER_Close(void) { return 0; }
}

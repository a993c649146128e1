/*
 * null_encoder.cpp - the wrapped encoder operations (see null_encoder.h).
 */
#include "null_encoder.h"

#include <atomic>
#include <cstring>

#include "extern/encoder.h"

extern "C" {
int32_t OUTSIDE_CALL __real_ENCODER_Init(void);
int32_t OUTSIDE_CALL __real_ENCODER_Open(EncoderParams params);
int32_t OUTSIDE_CALL __real_ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *output);
int32_t OUTSIDE_CALL __real_ENCODER_SetSpeed(int32_t speed);
int32_t OUTSIDE_CALL __real_ENCODER_Close(void);
}

namespace {

std::atomic<bool> gNull{false};
int gBitRateIndex = 0;  // of the open null encoder; 0 while none is open
bool gMono = false;     // the rates the encoder library makes single-channel
int64_t gSlotBytes = 0; // 144 x bit rate / 44100, whole part
int64_t gRemainder = 0; // and what is left of it, in 44100ths
int64_t gPhase = 0;     // the padding's running remainder

int BitRateIndex(int kbps) {
  constexpr int kRates[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  for (int i = 1; i < 15; ++i)
    if (kRates[i] == kbps)
      return i;
  return 0;
}

} // namespace

void UseNullEncoder(bool use) {
  gNull = use;
}

extern "C" {

int32_t OUTSIDE_CALL __wrap_ENCODER_Init(void) {
  return gNull ? 0 : __real_ENCODER_Init();
}

int32_t OUTSIDE_CALL __wrap_ENCODER_Open(EncoderParams params) {
  if (!gNull)
    return __real_ENCODER_Open(params);
  gBitRateIndex = BitRateIndex(params.iBitRate);
  if (gBitRateIndex == 0)
    return 1;
  gMono = params.iBitRate == 32 || params.iBitRate == 48 || params.iBitRate == 56 ||
          params.iBitRate == 80;
  gSlotBytes = 144000LL * params.iBitRate / 44100;
  gRemainder = 144000LL * params.iBitRate % 44100;
  gPhase = 0;
  return 0;
}

int32_t OUTSIDE_CALL __wrap_ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *output) {
  if (!gNull)
    return __real_ENCODER_EncodeFrame(frame, output);
  if (!output || !output->pEncOut || gBitRateIndex == 0) {
    if (output)
      output->iEncOutSize = 0;
    return 0;
  }
  gPhase += gRemainder;
  const int padding = gPhase >= 44100 ? 1 : 0;
  if (padding)
    gPhase -= 44100;
  const int bytes = static_cast<int>(gSlotBytes) + padding;
  uint8_t *out = output->pEncOut;
  std::memset(out, 0, static_cast<size_t>(bytes));
  out[0] = 0xFF; // sync
  out[1] = 0xFD; // sync, MPEG-1, Layer II, no CRC
  out[2] = static_cast<uint8_t>(gBitRateIndex << 4 | padding << 1 | 1); // 44100 Hz, private bit
  out[3] = gMono ? 0xC4 : 0x04; // single channel or stereo, original
  output->iEncOutSize = bytes;
  return 0;
}

int32_t OUTSIDE_CALL __wrap_ENCODER_SetSpeed(int32_t speed) {
  return gNull ? 0 : __real_ENCODER_SetSpeed(speed);
}

int32_t OUTSIDE_CALL __wrap_ENCODER_Close(void) {
  if (!gNull)
    return __real_ENCODER_Close();
  gBitRateIndex = 0;
  return 0;
}

} // extern "C"

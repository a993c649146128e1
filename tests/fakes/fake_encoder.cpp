/*
 * fake_encoder.cpp - the fake MPEG audio encoder: records its calls and
 * turns every frame into a fixed number of bytes (fakes::SetDefault
 * "ENCODER_FrameBytes", default 418) that carry the frame's first byte.
 * "ENCODER_WrittenBytes" (default: all of them) writes fewer than it
 * reports, for an output that is said to run past the caller's area.
 * ENCODER_Open refuses (-1) a bit rate that MPEG-1 Layer II has no frame
 * for, as the real encoder does (0, 129, 999, ...); a script overrides it.
 */
#include <cstring>

#include "extern/encoder.h"
#include "fakes/fake_calls.h"

extern "C" {
int32_t OUTSIDE_CALL ENCODER_Init(void) {
  return (int32_t)fakes::Record("ENCODER_Init", {});
}

static bool IsLayerTwoBitRate(int32_t kbps) {
  static const int32_t kRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  for (int32_t rate : kRates)
    if (rate == kbps)
      return true;
  return false;
}

int32_t OUTSIDE_CALL ENCODER_Open(EncoderParams p) {
  return (int32_t)fakes::Record("ENCODER_Open",
                                {p.dwZero, p.pszName && std::strcmp(p.pszName, "abc") == 0,
                                 p.iBitRate, p.dwEncoderParam, p.dwTwo},
                                IsLayerTwoBitRate(p.iBitRate) ? 0 : -1);
}

int32_t OUTSIDE_CALL ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *out) {
  int64_t bytes = fakes::Next("ENCODER_FrameBytes", 418);
  fakes::Record("ENCODER_EncodeFrame", {frame ? frame[0] : -1, bytes});
  int64_t written = fakes::Next("ENCODER_WrittenBytes", bytes);
  if (out && out->pEncOut && written >= 0 && written <= ENCODER_OUTPUT_AREA_BYTES)
    std::memset(out->pEncOut, frame ? frame[0] : 0, (size_t)written);
  if (out)
    out->iEncOutSize = (int32_t)bytes;
  return 0;
}

int32_t OUTSIDE_CALL ENCODER_SetSpeed(int32_t speed) {
  return (int32_t)fakes::Record("ENCODER_SetSpeed", {speed});
}

int32_t OUTSIDE_CALL ENCODER_Close(void) {
  return (int32_t)fakes::Record("ENCODER_Close", {});
}
}

/*
 * encoder_binding.cpp - the binding of the MPEG audio encoder library and
 * its open sequence.
 *
 * The five operations are called through their declarations in
 * extern/encoder.h and nowhere bound a second way: on Windows the import
 * library made from the encoder's module definition resolves them by the
 * ordinals 1 to 5 (the encoder exports no names), on Linux the dynamic
 * linker finds them by name in the encoder library.
 *
 * The open's result is the one result of the encoder that is looked at: an
 * encoder that refuses the capture's bit rate (any rate the library has no
 * Layer II frame for, such as 0 or 129) would make a capture that records
 * nothing, so the start fails instead.
 */
#include "pipeline/encoder_binding.h"

#include "extern/encoder.h"
#include "state/capture_state.h"

bool OpenEncoder(int32_t bitRate, uint32_t encoderParam) {
  ENCODER_Init();
  ENCODER_SetSpeed(gState._iSpeed.load(std::memory_order_relaxed));
  EncoderParams params;
  params.dwZero = 0;
  params.pszName = "abc";
  params.iBitRate = bitRate;
  params.dwEncoderParam = encoderParam;
  params.dwTwo = 2;
  gState._encOut.pEncOut = gState._abyEncOutArea;
  gState._encOut.iEncOutSize = 0;
  if (ENCODER_Open(params) == 0)
    return true;
  ENCODER_Close(); // every open is matched by a close, also a refused one
  return false;
}

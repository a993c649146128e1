/*
 * lean_encoder.cpp - silent MPEG-1 Layer II frames at the open's bit rate
 * (see lean_encoder.h).
 */
#include "lean_encoder.h"

#include <atomic>
#include <cstring>

#include "layer2_header.h"
#include "platform/audio_format.h"

namespace {

constexpr int32_t kDefaultBitRate = 128;

struct Format {
  int32_t index = 0; // bit-rate index, 0: no frames
  bool mono = false; // the rates the encoder library makes single-channel
  int32_t bytes = 0; // 144 x bit rate / 44.1, whole part, plus the padding slot
};

Format FormatFor(int32_t kbps) {
  Format f;
  f.index = Layer2BitRateIndex(kbps);
  if (f.index == 0)
    return f;
  f.mono = kbps == 32 || kbps == 48 || kbps == 56 || kbps == 80;
  f.bytes = Layer2FrameBytes(kbps, true);
  return f;
}

/* Opened on the host's thread, read on the worker: one word. */
std::atomic<int32_t> gBitRate{kDefaultBitRate};

} // namespace

int32_t LeanEncoderOpen(int32_t bitRate) {
  gBitRate.store(bitRate, std::memory_order_relaxed);
  return Layer2BitRateIndex(bitRate) == 0 ? 1 : 0;
}

int32_t LeanEncoderEncode(const uint8_t *frame, EncoderOutput *output) {
  volatile uint8_t first = frame ? frame[0] : 0;
  (void)first;
  if (!output)
    return 0;
  const Format f = FormatFor(gBitRate.load(std::memory_order_relaxed));
  if (!output->pEncOut || f.index == 0) {
    output->iEncOutSize = 0;
    return 0;
  }
  uint8_t *out = output->pEncOut;
  std::memset(out, 0, static_cast<size_t>(f.bytes));
  out[0] = 0xFF;                                            // sync
  out[1] = 0xFD;                                            // sync, MPEG-1, Layer II, no CRC
  out[2] = static_cast<uint8_t>(f.index << 4 | 1 << 1 | 1); // 44100 Hz, padded, private bit
  out[3] = f.mono ? 0xC4 : 0x04;                            // single channel or stereo, original
  output->iEncOutSize = f.bytes;
  return 0;
}

/*
 * layer2_header.h - the MPEG-1 Layer II bit-rate index (ISO/IEC 11172-3)
 * and the silent frame, shared by the silent-frame generator, the lean
 * encoder of the simulated captures and the host command (which tells the
 * silent frames in the stream by their bytes). Header-only, standard C++
 * and the audio format alone: the Windows build compiles the generator for
 * the build machine with no include path but the companions' declared
 * interface (platform/audio_format.h).
 */
#ifndef QUINDEL_TOOLS_MUTEGEN_LAYER2_HEADER_H
#define QUINDEL_TOOLS_MUTEGEN_LAYER2_HEADER_H

#include <cstdint>
#include <vector>

#include "platform/audio_format.h"

/* The header's bit-rate index of a rate in kbit/s, 0 for a rate that
 * Layer II does not have. */
inline int Layer2BitRateIndex(int kbps) {
  constexpr int kRates[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  for (int i = 1; i < 15; ++i)
    if (kRates[i] == kbps)
      return i;
  return 0;
}

/* The rates at which the standard allows a single channel only (32, 48, 56
 * and 80 kbit/s): their frames carry the single-channel mode. */
inline bool Layer2SingleChannel(int kbps) {
  return kbps == 32 || kbps == 48 || kbps == 56 || kbps == 80;
}

/* The silent frame at kbps (empty for a rate Layer II does not have): 144 x
 * bit rate / 44100 bytes rounded to the nearest byte, the padding bit set
 * where that is one byte more than the whole part; the header as the
 * encoder library writes its frames (sync, MPEG-1, Layer II, no CRC, 44100
 * Hz, stereo or single channel, original), then nothing but zero bits: no
 * subband has bits allocated, so a decoder makes digital silence of it. */
inline std::vector<uint8_t> Layer2SilentFrame(int kbps) {
  const int index = Layer2BitRateIndex(kbps);
  if (index == 0)
    return {};
  const int64_t scaled = int64_t{144000} * kbps; // 144 x bit rate in bit/s
  const int whole = static_cast<int>(scaled / kSampleRate);
  const int bytes = static_cast<int>((scaled + kSampleRate / 2) / kSampleRate);
  const int padding = bytes > whole ? 1 : 0;
  std::vector<uint8_t> frame(static_cast<size_t>(bytes), 0);
  frame[0] = 0xFF;                                      // sync
  frame[1] = 0xFD;                                      // sync, MPEG-1, Layer II, no CRC
  frame[2] = static_cast<uint8_t>(index << 4 | 0 << 2 | // bit rate, 44100 Hz
                                  padding << 1);        // padding, private bit 0
  frame[3] = Layer2SingleChannel(kbps) ? 0xC4 : 0x04;   // mode, original, no emphasis
  return frame;
}

#endif

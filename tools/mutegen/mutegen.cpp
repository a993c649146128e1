/*
 * mutegen.cpp - writes the silent-frame files "mute%03d.mp2" into a folder.
 *
 * Usage: quindel_mutegen FOLDER
 *
 * Each file holds one MPEG-1 Layer II frame at 44100 Hz for one of the bit
 * rates the encoder library takes: two-channel stereo at 64 96 112 128 160
 * 192 224 256 320 384 kbit/s, a single channel at 32 48 56 80 kbit/s (the
 * rates at which the standard allows only that, and at which the encoder
 * library writes mono frames). The frame is 144 x bit rate / 44100 bytes rounded
 * to the nearest byte (209 to 1254): where that is one byte more than the
 * whole part, the header's padding bit is set, as the standard counts a
 * padded frame. After the four header bytes every bit is zero: a bit
 * allocation of zero for every subband means no scale factors and no
 * samples, so a decoder makes digital silence of it, and the rest of the
 * frame is zero ancillary data. The header matches the encoder library's
 * frames with its default settings (no CRC, stereo or single channel,
 * "original" set), so that silent and encoded frames can follow each other
 * in one stream.
 */
#include <cstdint>
#include <cstdio>
#include <vector>

#include "layer2_header.h"

namespace {

constexpr int kBitRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (int kbps : kBitRates) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/mute%03d.mp2", argv[1], kbps);
    const std::vector<uint8_t> frame = Layer2SilentFrame(kbps);
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
      std::fprintf(stderr, "%s: cannot create %s\n", argv[0], path);
      return 1;
    }
    const bool written = std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
    if (std::fclose(file) != 0 || !written) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path);
      return 1;
    }
  }
  return 0;
}

/*
 * mp2_check.cpp - test tone, libmpg123 decoding and Layer II headers.
 */
#include "mp2_check.h"

#include <cmath>

#include <mpg123.h>

namespace mp2 {

// Supplies both sides of the comparison in the encoder tests. ToneAt defines the signal once: Tone
// renders it as PCM bytes for the encoder, and SnrDb can call it again for the values expected
// after decoding. Decode runs a whole stream through libmpg123, while ParseHeader reads the header
// bits on its own, so frame lengths can be checked without the decoder.
double ToneAt(int channel, int i) {
  const double value = 0.3 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0);
  return channel == 0 ? value : value / 2;
}

std::vector<uint8_t> Tone(int sampleFrames) {
  std::vector<uint8_t> bytes(static_cast<size_t>(sampleFrames) * 4);
  for (int i = 0; i < sampleFrames; ++i)
    for (int ch = 0; ch < 2; ++ch) {
      // Going through uint16_t gives the two's complement bits, so negative samples split cleanly:
      // -2 becomes 0xFFFE, stored as FE FF.
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(ToneAt(ch, i))));
      bytes[4 * i + 2 * ch] = static_cast<uint8_t>(v & 0xFF);
      bytes[4 * i + 2 * ch + 1] = static_cast<uint8_t>(v >> 8);
    }
  return bytes;
}

Decoded Decode(const std::vector<uint8_t> &stream) {
  Decoded out;
  mpg123_init();
  int error = 0;
  mpg123_handle *h = mpg123_new(nullptr, &error);
  if (h == nullptr)
    return out;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Clears the default formats, so that the next call leaves 44100 Hz with 16-bit samples as the
  // only output.
  mpg123_format_none(h);
  mpg123_format(h, 44100, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  bool ok =
      mpg123_open_feed(h) == MPG123_OK && mpg123_feed(h, stream.data(), stream.size()) == MPG123_OK;
  std::vector<unsigned char> chunk(1 << 16);
  while (ok) {
    size_t done = 0;
    const int result = mpg123_read(h, chunk.data(), chunk.size(), &done);
    const auto *samples = reinterpret_cast<const int16_t *>(chunk.data());
    // Samples are taken before the result is examined, so those delivered together with a final
    // status are kept. done counts bytes, hence the half.
    out.pcm.insert(out.pcm.end(), samples, samples + done / 2);
    if (result == MPG123_NEW_FORMAT) {
      int channels = 0, encoding = 0;
      mpg123_getformat(h, &out.rate, &channels, &encoding);
      out.channels = channels;
    } else if (result == MPG123_NEED_MORE || result == MPG123_DONE) {
      // The whole stream was fed at once, so a request for more input is the normal end.
      break;
    } else if (result != MPG123_OK) {
      ok = false;
    }
  }
  // A stream in which no format was found leaves channels at 0 and is not ok.
  out.ok = ok && out.channels > 0;
  mpg123_delete(h);
  return out;
}

double SnrDb(const Decoded &decoded, int channel, double (*expected)(int, int), int from, int to) {
  double signal = 0, noise = 0;
  for (int i = from; i < to; ++i) {
    const size_t at = static_cast<size_t>(i + kCodecDelay) * decoded.channels + channel;
    // A decoded stream that is too short scores far below any useful threshold.
    if (at >= decoded.pcm.size())
      return -100.0;
    const double want = expected(channel, i);
    const double diff = decoded.pcm[at] - want;
    signal += want * want;
    noise += diff * diff;
  }
  // The small term avoids a division by zero on an exact match. Noise at 1/316 of the signal's
  // energy gives 25 dB.
  return 10.0 * std::log10(signal / (noise + 1e-9));
}

FrameHeader ParseHeader(const uint8_t *p) {
  static const int kRates[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                 128, 160, 192, 224, 256, 320, 384, 0};
  static const int kSampleRates[4] = {44100, 48000, 32000, 0};
  FrameHeader h;
  // sync (11 bits), MPEG-1 (ID 1), Layer II (10)
  if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFC)
    return h;
  // The protection bit is inverted: 0 means that a CRC follows the header.
  h.crc = (p[1] & 0x01) == 0;
  h.bitRate = kRates[p[2] >> 4];
  h.sampleRate = kSampleRates[(p[2] >> 2) & 3];
  h.padding = (p[2] & 0x02) != 0;
  h.mode = p[3] >> 6;
  // Table value 0 marks the indexes without a usable rate; leaving here keeps valid false and
  // avoids a division by zero.
  if (h.bitRate == 0 || h.sampleRate == 0)
    return h;
  h.bytes = 144000 * h.bitRate / h.sampleRate + (h.padding ? 1 : 0);
  h.valid = true;
  return h;
}

} // namespace mp2

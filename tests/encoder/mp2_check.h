/*
 * mp2_check.h - the judges of the encoder tests: a test tone, a real
 * decoder (libmpg123) and a walk over the Layer II frame headers.
 */
#ifndef QUINDEL_TESTS_ENCODER_MP2_CHECK_H
#define QUINDEL_TESTS_ENCODER_MP2_CHECK_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mp2 {

constexpr int kFrameSamples = 1152;
constexpr int kFrameBytes = 4608;
/* Sample frames between a sample going into twolame and coming out of
 * libmpg123: the analysis and the synthesis filter banks. */
constexpr int kCodecDelay = 481;

/* Interleaved stereo PCM bytes (16-bit little-endian): a 1 kHz sine of
 * 0.3 full scale on the left and half of that, in phase, on the right. */
std::vector<uint8_t> Tone(int sampleFrames);
/* The tone's value in channel 0 (left) or 1 (right) at sample frame i. */
double ToneAt(int channel, int i);

struct Decoded {
  bool ok = false;          // the decoder accepted the whole stream
  int channels = 0;         // 1 or 2
  long rate = 0;            // Hz
  std::vector<int16_t> pcm; // interleaved
  size_t SampleFrames() const { return channels ? pcm.size() / channels : 0; }
};
Decoded Decode(const std::vector<uint8_t> &stream);

/* Signal-to-noise ratio in dB of the decoded channel against `expected`
 * (sample frame -> value), taken `kCodecDelay` later, over the sample
 * frames [from, to) of the input. */
double SnrDb(const Decoded &decoded, int channel, double (*expected)(int, int), int from, int to);

struct FrameHeader {
  bool valid = false;
  int bitRate = 0;    // kbit/s
  int sampleRate = 0; // Hz
  bool padding = false;
  bool crc = false; // protected by a CRC
  int mode = 0;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  int bytes = 0;    // the frame's length from its header
};
/* The MPEG-1 Layer II header at p (at least 4 bytes). */
FrameHeader ParseHeader(const uint8_t *p);

} // namespace mp2

#endif

/*
 * audio_format.h - the one audio format of Quindel, as every layer, the
 * companions and the tools count it: stereo 16-bit PCM at 44100 Hz,
 * encoded as MPEG-1 Layer II frames of 1152 sample frames.
 *
 * A sample frame is one stereo sample: two signed 16-bit little-endian
 * values, left then right. The sound card fills buffers of 23040 sample
 * frames; the framer cuts the PCM into PcmFrames, one Layer II frame of
 * audio each. Millisecond products with 44.1 are formed in double
 * precision and truncated toward zero where a count is wanted.
 */
#ifndef QUINDEL_PLATFORM_AUDIO_FORMAT_H
#define QUINDEL_PLATFORM_AUDIO_FORMAT_H

#include <cstdint>

constexpr int32_t kSampleRate = 44100;                               // sample frames per second
constexpr int32_t kChannels = 2;                                     // left and right
constexpr int32_t kBitsPerSample = 16;                               // signed, little-endian
constexpr int32_t kSampleFrameBytes = 4;                             // one stereo 16-bit sample
constexpr int32_t kBytesPerSecond = kSampleRate * kSampleFrameBytes; // 176400
constexpr double kFramesPerMs = 44.1;   // sample frames per millisecond
constexpr double kBytesPerMs = 176.4;   // PCM bytes per millisecond
constexpr int32_t kFrameSamples = 1152; // sample frames per PcmFrame and Layer II frame
constexpr int32_t kPcmFrameBytes = kFrameSamples * kSampleFrameBytes; // 4608
constexpr int32_t kWaveBufferFrames = 23040; // sample frames of one sound-card buffer
constexpr int32_t kWaveBufferBytes = kWaveBufferFrames * kSampleFrameBytes; // 92160

/* The length in bytes of a Layer II frame at 44100 Hz and bitRateKbps
 * kbit/s: 144 x bit rate / 44100, whole part, and one more when the
 * frame's padding bit is set. */
constexpr int32_t Layer2FrameBytes(int32_t bitRateKbps, bool padded) {
  return static_cast<int32_t>(144000LL * bitRateKbps / kSampleRate) + (padded ? 1 : 0);
}

#endif

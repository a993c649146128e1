/*
 * encoder_settings.h - what the encoder library makes of its open record
 * and of the speed value, and how that maps onto libtwolame.
 *
 * The library is an MPEG-1 Layer II encoder at 44100 Hz: one PcmFrame of
 * 1152 interleaved stereo sample frames (16-bit little-endian, left then
 * right) in, exactly one Layer II frame out, in the same call.
 *
 * EncoderParams, as ENCODER_Open reads it:
 *   dwZero, pszName  not used (the capture library hands 0 and "abc").
 *   iBitRate         kbit/s, one of the MPEG-1 Layer II rates
 *                    32 48 56 64 80 96 112 128 160 192 224 256 320 384.
 *                    The standard allows a single channel only at 32, 48, 56
 *                    and 80 kbit/s: at those rates the stream is mono, the
 *                    mean of left and right; at all others it is two-channel.
 *                    Frames are padded as the standard asks (one byte more
 *                    in some frames), so that the stream's average bit rate
 *                    is exact. Any other value fails the open.
 *   dwEncoderParam   flags; 0 gives plain left/right stereo without CRC:
 *                      ENCODER_PARAM_JOINT_STEREO  joint stereo (two-channel
 *                                                  rates only);
 *                      ENCODER_PARAM_CRC           a 16-bit CRC in every
 *                                                  frame header.
 *                    The other bits are reserved and ignored.
 *   dwTwo            channels of the PCM handed in: 2. Any other value fails
 *                    the open.
 *
 * Speed (ENCODER_SetSpeed): 0 is the best quality, higher values cost less
 * CPU; values below 0 count as 0, values above 2 as 2. The speed picks
 * twolame's psychoacoustic model, the one setting that can change between
 * two frames of a running stream (the bit rate, the padding and twolame's
 * quick mode cannot):
 *   0  model 4, twolame's rework of ISO model 2: the most detailed analysis
 *      (spectra of two windows, tonality from their predictability), the
 *      costliest (300 to 500 us a frame here, 1 to 2 % of real time);
 *   1  model 3, twolame's rework of ISO model 1 and its default: about half;
 *   2  model 0, masking estimated from the scale factors and the threshold
 *      of hearing alone, no spectrum: about a quarter.
 * twolame's model -1 (fixed values, no analysis) is left out: on tonal input
 * it costs more than model 0, as the bit allocation then works harder.
 * A new value takes effect at the next frame encoded.
 */
#ifndef QUINDEL_COMPANION_ENCODER_SETTINGS_H
#define QUINDEL_COMPANION_ENCODER_SETTINGS_H

#include <cstdint>

enum : uint32_t {
  ENCODER_PARAM_JOINT_STEREO = 1u << 0,
  ENCODER_PARAM_CRC = 1u << 1,
};

/* The speed values' range; every other value is clamped into it. */
constexpr int32_t kEncoderBestSpeed = 0;
constexpr int32_t kEncoderFastestSpeed = 2;

/* twolame's psychoacoustic model for a speed value. */
constexpr int PsychoModelForSpeed(int32_t speed) {
  constexpr int kModels[] = {4, 3, 0};
  if (speed < kEncoderBestSpeed)
    speed = kEncoderBestSpeed;
  if (speed > kEncoderFastestSpeed)
    speed = kEncoderFastestSpeed;
  return kModels[speed];
}

/* How a bit rate is encoded. */
enum class RateLayout {
  kUnsupported, // not an MPEG-1 Layer II rate: the open fails
  kMono,        // single channel only (32, 48, 56, 80 kbit/s)
  kTwoChannel,  // stereo or joint stereo
};

constexpr RateLayout LayoutForBitRate(int32_t kbps) {
  switch (kbps) {
  case 32:
  case 48:
  case 56:
  case 80:
    return RateLayout::kMono;
  case 64:
  case 96:
  case 112:
  case 128:
  case 160:
  case 192:
  case 224:
  case 256:
  case 320:
  case 384:
    return RateLayout::kTwoChannel;
  default:
    return RateLayout::kUnsupported;
  }
}

#endif

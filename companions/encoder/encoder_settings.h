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
 * Speed (ENCODER_SetSpeed): 0 is the best quality, 1 costs about half the
 * CPU; values below 0 count as 0, values above 1 as 1. The speed picks
 * twolame's psychoacoustic model, the one setting that can change between
 * two frames of a running stream (the bit rate, the padding and twolame's
 * quick mode cannot). The scale was chosen by measurement (make quality:
 * nine test signals at 128, 192 and 384 kbit/s and at the single-channel
 * rates, decoded with ffmpeg and judged by noise-to-mask ratio, waveform
 * and segmental SNR and tone-to-rest ratio; CPU at 128 kbit/s stereo set
 * against model 3 in the same run; the figures are in the README):
 *   0  model 3, twolame's own default (the twolame command's and ffmpeg's
 *      libtwolame's): the best noise-to-mask ratio of all models, or within
 *      about 0.5 dB of it, on every signal and rate, and the coding noise
 *      masked on pure tones, chords and sweeps; about 130 us a frame here,
 *      0.5 % of real time;
 *   1  model 0 (masking from the scale factors and the threshold in quiet,
 *      no spectrum): about 0.5 of model 3's CPU; tones, chords and sweeps as
 *      clean as at speed 0, speech and transients 1 to 3 dB worse in
 *      noise-to-mask ratio.
 * Left out, as measured: model 1 saves only about a tenth of model 3's CPU
 * (less than the noise of a shared machine) for the same quality, so a
 * step to it would not relieve a host that is short of CPU; models 4 and 2
 * cost twice model 3 and leave the coding noise 10 to 30 dB above the mask
 * on pure tones (model 4 was speed 0 before it was measured); model -1
 * (fixed values) is worse than model 0 on tones and transients at about
 * the same cost; twolame's quick mode (the model on one frame in N) saves
 * less than model 0 and loses more on tones.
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
constexpr int32_t kEncoderFastestSpeed = 1;

/* twolame's psychoacoustic model for a speed value. */
constexpr int PsychoModelForSpeed(int32_t speed) {
  constexpr int kModels[] = {3, 0};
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

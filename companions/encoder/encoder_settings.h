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
 * Speed (ENCODER_SetSpeed): 0 is the best quality, 1 costs half the CPU;
 * values below 0 count as 0, values above 1 as 1. The speed picks twolame's
 * psychoacoustic model, the one setting that can change between two frames
 * of a running stream (the bit rate, the padding and twolame's quick mode
 * cannot). The scale was chosen by measurement: make quality encodes
 * thirteen test signals at 128, 192 and 384 kbit/s and at the single-channel
 * rates with every model, the twolame command and ffmpeg's mp2 encoder,
 * decodes them with ffmpeg, judges them by noise-to-mask ratio (NMR),
 * waveform and segmental SNR, tone-to-rest ratio, the highest frequency
 * kept and pre-echo, and sets the CPU of each against model 3 in the same
 * run (the figures are in the README):
 *   0  model 3, twolame's own default: its streams decode to the same
 *      samples as the twolame command's at its defaults, on every signal and
 *      rate (the frames differ only in the padding bit); the coding noise 16
 *      to 21 dB below the mask on pure tones, chords and sweeps wherever the
 *      rate carries their frequencies; the highs kept up to 13.8 / 17.9 /
 *      20.7 kHz at 128 / 192 / 384 kbit/s. About 100 to 140 us a frame here
 *      at 128 kbit/s stereo, 0.4 to 0.5 % of real time.
 *   1  model 0 (masking from the scale factors and the threshold in quiet,
 *      no spectrum): 0.45 to 0.5 of model 3's CPU. It codes nothing above
 *      11.0 / 13.8 / 15.8 kHz at 128 / 192 / 384 kbit/s on noise-like
 *      material, judging the quiet highs inaudible; by the benchmark's
 *      noise-to-mask ratio it is up to 3 dB worse on speech and transients,
 *      1 to 2.5 dB on two unrelated channels, 3 to 5.6 dB on hard-clipped
 *      and full-scale square waves, and within about 1 dB on steady and
 *      decaying tones, chords and sweeps. That estimate has no temporal
 *      masking and counts little above 11 kHz: a judge that models both has
 *      found speed 1 3 to 10 dB worse on decaying tones, chords and stereo
 *      material. Not "nearly as clean as speed 0": a speed for a host that
 *      is short of CPU.
 * Left out, as measured: model 1 saves a tenth of model 3's CPU, a step
 * that would hardly relieve a host short of CPU, and falls up to 1.8 dB
 * behind the twolame default on a pure tone; model 4 (speed 0 until it was
 * measured) costs nearly twice model 3 and leaves 24 to 37 dB more coding
 * noise on tones and sweeps at 128 kbit/s, above the mask at every rate
 * below 384 kbit/s, and model 2 costs as much and loses nearly as much;
 * model -1 (fixed values) loses as much at model 0's cost; twolame's quick
 * mode (the model on one frame in 2 or 4) costs 0.6 to 0.8 of model 3 and
 * loses up to 31 dB on a pure tone.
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

/*
 * encoder_library.cpp - the MPEG audio encoder library's five operations
 * over libtwolame (what the values mean: encoder_settings.h).
 *
 * One encoder at a time. ENCODER_Open builds a twolame encoder for the
 * capture, ENCODER_EncodeFrame feeds it exactly one frame's 1152 sample
 * frames, so that twolame's own input buffer is empty again after every
 * call and the Layer II frame that comes out belongs to the PcmFrame that
 * went in: no frame is held back from one call to the next.
 *
 * Threads: the capture library opens, encodes and closes in calling order,
 * on its worker thread or on a host thread; one mutex still serialises the
 * three, so that a close never frees the encoder under a running encode.
 * ENCODER_SetSpeed may come from any thread at any time, also during an
 * encode: it only stores the value in an atomic, and the next encode hands
 * the psychoacoustic model it stands for to twolame before it starts.
 *
 * Memory: ENCODER_Open allocates everything the encoder keeps. It
 * runs one silent frame through each psychoacoustic model of the speed
 * scale, so that twolame allocates each model's state there and not in the
 * first encode after a speed change. The silent frames leave the filter
 * bank as it was (all zeros); they only move the phase of the padding
 * pattern. ENCODER_EncodeFrame allocates nothing of its own; inside it,
 * libtwolame 0.4.0 takes and frees one small bit-stream record per call,
 * which its interface offers no way to avoid.
 *
 * Bad use: an open that fails leaves no encoder; an encode without an open
 * encoder, or with a null frame or output area, writes nothing and reports
 * 0 bytes. An encode that twolame refuses closes the encoder (its state can
 * no longer be trusted): the capture goes on with 0-byte frames.
 */
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>

#include <twolame.h>

#include "encoder_settings.h"
#include "extern/encoder.h"
#include "platform/audio_format.h"

namespace {

constexpr int kFrameValues = kChannels * kFrameSamples;      // interleaved 16-bit values
constexpr int kScratchBytes = 2 * ENCODER_OUTPUT_AREA_BYTES; // twolame does not check its room
constexpr int kSpeedModels[] = {PsychoModelForSpeed(kEncoderBestSpeed),
                                PsychoModelForSpeed(kEncoderFastestSpeed)};

std::mutex gLock;                               // ENCODER_Init, _Open, _EncodeFrame, _Close
twolame_options *gEncoder = nullptr;            // the open encoder; null while none is open
int gModel = 0;                                 // psychoacoustic model set in gEncoder
std::atomic<int32_t> gSpeed{kEncoderBestSpeed}; // last ENCODER_SetSpeed value
short gPcm[kFrameValues];                       // the frame's samples in host order
unsigned char gScratch[kScratchBytes];          // twolame's output, then copied out

/* Caller holds gLock. */
void CloseEncoder() {
  if (gEncoder != nullptr)
    twolame_close(&gEncoder);
  gEncoder = nullptr;
}

/* Caller holds gLock; gEncoder is open. */
void ApplySpeed() {
  const int model = PsychoModelForSpeed(gSpeed.load(std::memory_order_relaxed));
  if (model != gModel) {
    twolame_set_psymodel(gEncoder, model);
    gModel = model;
  }
}

/* Caller holds gLock: a new encoder for params, or null. */
twolame_options *NewEncoder(const EncoderParams &params) {
  const RateLayout layout = LayoutForBitRate(params.iBitRate);
  if (layout == RateLayout::kUnsupported || params.dwTwo != 2)
    return nullptr;
  twolame_options *encoder = twolame_init();
  if (encoder == nullptr)
    return nullptr;
  TWOLAME_MPEG_mode mode = TWOLAME_STEREO;
  if (layout == RateLayout::kMono)
    mode = TWOLAME_MONO; // twolame mixes the two input channels down
  else if ((params.dwEncoderParam & ENCODER_PARAM_JOINT_STEREO) != 0)
    mode = TWOLAME_JOINT_STEREO;
  twolame_set_verbosity(encoder, 0);
  twolame_set_num_channels(encoder, 2);
  twolame_set_in_samplerate(encoder, kSampleRate);
  twolame_set_out_samplerate(encoder, kSampleRate);
  twolame_set_version(encoder, TWOLAME_MPEG1);
  twolame_set_bitrate(encoder, params.iBitRate);
  twolame_set_mode(encoder, mode);
  twolame_set_padding(encoder, TWOLAME_PAD_ALL); // at 44100 Hz: padded as needed
  twolame_set_error_protection(encoder, (params.dwEncoderParam & ENCODER_PARAM_CRC) != 0);
  if (twolame_init_params(encoder) != 0) {
    twolame_close(&encoder);
    return nullptr;
  }
  std::memset(gPcm, 0, sizeof gPcm);
  for (int model : kSpeedModels) {
    twolame_set_psymodel(encoder, model);
    const int bytes =
        twolame_encode_buffer_interleaved(encoder, gPcm, kFrameSamples, gScratch, kScratchBytes);
    if (bytes <= 0) {
      twolame_close(&encoder);
      return nullptr;
    }
  }
  return encoder;
}

} // namespace

extern "C" {

/* Readies the library for an open; an encoder still open is closed. The
 * speed value is kept: it may be set before the open. */
int32_t OUTSIDE_CALL ENCODER_Init(void) {
  std::lock_guard<std::mutex> hold(gLock);
  CloseEncoder();
  return 0;
}

/* 0 when the encoder is open, -1 when params cannot be encoded. */
int32_t OUTSIDE_CALL ENCODER_Open(EncoderParams params) {
  std::lock_guard<std::mutex> hold(gLock);
  CloseEncoder();
  gEncoder = NewEncoder(params);
  if (gEncoder == nullptr)
    return -1;
  gModel = kSpeedModels[std::size(kSpeedModels) - 1]; // the last one warmed up
  ApplySpeed();
  return 0;
}

/* The frame's byte count (also in output->iEncOutSize), or -1 and 0 bytes. */
int32_t OUTSIDE_CALL ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *output) {
  if (output == nullptr)
    return -1;
  output->iEncOutSize = 0;
  if (frame == nullptr || output->pEncOut == nullptr)
    return -1;
  std::lock_guard<std::mutex> hold(gLock);
  if (gEncoder == nullptr)
    return -1;
  ApplySpeed();
  for (int i = 0; i < kFrameValues; ++i)
    gPcm[i] = static_cast<short>(static_cast<uint16_t>(frame[2 * i] | frame[2 * i + 1] << 8));
  const int bytes =
      twolame_encode_buffer_interleaved(gEncoder, gPcm, kFrameSamples, gScratch, kScratchBytes);
  if (bytes <= 0 || bytes > ENCODER_OUTPUT_AREA_BYTES) {
    CloseEncoder();
    return -1;
  }
  std::memcpy(output->pEncOut, gScratch, static_cast<size_t>(bytes));
  output->iEncOutSize = bytes;
  return bytes;
}

/* Any thread, any time; takes effect at the next frame. */
int32_t OUTSIDE_CALL ENCODER_SetSpeed(int32_t speed) {
  gSpeed.store(speed, std::memory_order_relaxed);
  return 0;
}

int32_t OUTSIDE_CALL ENCODER_Close(void) {
  std::lock_guard<std::mutex> hold(gLock);
  CloseEncoder();
  return 0;
}

} // extern "C"

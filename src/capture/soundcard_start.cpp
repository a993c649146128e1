/*
 * soundcard_start.cpp - the two steps of the sound-card start, run on the
 * host's thread inside QUINDEL_StartCapture.
 *
 * Prepare turns the start-up delay into the start-up frame count and resets
 * the per-capture state; Start opens the encoder and the device (stereo
 * 16-bit PCM at 44100 Hz, callback function), queues the twenty headers and
 * starts recording. A positive start-up count begins the encoded stream with
 * one frame of zero samples, after which the silent frames go out.
 *
 * Once recording runs, the delivery watch (delivery_watch.cpp) looks after
 * a device that stops completing buffers.
 *
 * A start that fails after the encoder or the device was opened closes what
 * it opened (device with its queued and prepared headers, then the encoder),
 * so that the next start begins clean.
 */
#include <bit>

#include "capture/soundcard.h"
#include "capture/soundcard_internal.h"
#include "extern/encoder.h"
#include "pipeline/encoder_binding.h"
#include "pipeline/framer.h"
#include "pipeline/start_up_frames.h"
#include "platform/audio_format.h"

namespace {

/* 44.1 / 1152 frames per millisecond, one unit in the last place low: the
 * double 0x3FA3999999999999 (0.038281249999999996), so that 1280 ms gives 48
 * frames and not 49. */
constexpr uint64_t kFramesPerMsBits = 0x3FA3999999999999ull;

const uint8_t kZeroFrame[kZeroFrameBytes] = {};

void FillCaptureFormat() {
  PlatWaveFormat &f = gState._wfxCapture;
  f.wFormatTag = PLAT_WAVE_FORMAT_PCM;
  f.nChannels = kChannels;
  f.nSamplesPerSec = kSampleRate;
  f.nAvgBytesPerSec = kBytesPerSecond;
  f.nBlockAlign = kSampleFrameBytes;
  f.wBitsPerSample = kBitsPerSample;
  f.cbSize = 0;
}

void SetHeaderForStart(int32_t i) {
  PlatWaveHdr *h = gState._pWaveHdr[i];
  h->lpData = reinterpret_cast<char *>(gState._pWaveData[i]);
  SetHeaderForQueue(h);
  std::atomic_ref<uint32_t>(h->dwFlags).store(0, std::memory_order_relaxed);
  h->dwLoops = 1;
  h->lpNext = nullptr;
  h->reserved = 0;
}

/* Prepares and queues the headers in order; *queued counts those the
 * device holds when it returns. */
uint32_t QueueHeaders(int32_t *queued) {
  for (int32_t i = 0; i < kWaveBuffers; ++i) {
    SetHeaderForStart(i);
    uint32_t result =
        PlatWaveInPrepareHeader(gState._hWaveIn, gState._pWaveHdr[i], PLAT_WAVEHDR_SIZE);
    if (result == PLAT_MMSYSERR_NOERROR)
      result = PlatWaveInAddBuffer(gState._hWaveIn, gState._pWaveHdr[i], PLAT_WAVEHDR_SIZE);
    if (result != PLAT_MMSYSERR_NOERROR)
      return result;
    *queued = i + 1;
  }
  return PLAT_MMSYSERR_NOERROR;
}

} // namespace

int32_t PCMREC_Prepare(int32_t startDelayMs, int32_t syncOffset) {
  const double framesPerMs = std::bit_cast<double>(kFramesPerMsBits);
  SetStartUpFrames(static_cast<int32_t>(startDelayMs * framesPerMs));
  // The source's capture state from its start values; StartCapture has
  // reset those of the framer and the drift measurement that it feeds.
  gState.ResetSoundCard();
  gState._iSyncOffset.store(syncOffset, std::memory_order_relaxed);
  auto *headers = static_cast<uint8_t *>(gState._waveHdrBlock.pData);
  for (int32_t i = 0; i < kWaveBuffers; ++i)
    gState._pWaveHdr[i] =
        headers ? reinterpret_cast<PlatWaveHdr *>(headers + sizeof(PlatWaveHdr) * i) : nullptr;
  return 0;
}

uint32_t PCMREC_Start(uint32_t encoderParam, int32_t bitRate) {
  auto *data = static_cast<uint8_t *>(gState._waveDataBlock.pData);
  if (data == nullptr || gState._pWaveHdr[0] == nullptr)
    return PLAT_MMSYSERR_NOMEM; // no capture memory: Open ran in driver mode or failed
  if (!OpenEncoder(bitRate, encoderParam))
    return kStartEncoderRefused;
  for (int32_t i = 0; i < kWaveBuffers; ++i)
    gState._pWaveData[i] = data + static_cast<ptrdiff_t>(kWaveBufferBytes) * i;
  FillCaptureFormat();

  uint32_t result = PlatWaveInOpen(&gState._hWaveIn, PLAT_WAVE_MAPPER, &gState._wfxCapture,
                                   PCMREC_WaveInProc, 0, PLAT_CALLBACK_FUNCTION);
  if (result != PLAT_MMSYSERR_NOERROR) {
    gState._hWaveIn = nullptr;
    ENCODER_Close();
    return result;
  }
  gState._dwCaptureStartTick.store(PlatGetTickCount(), std::memory_order_relaxed);

  int32_t queued = 0;
  result = QueueHeaders(&queued);
  if (result != PLAT_MMSYSERR_NOERROR) {
    gState._bStopCapture.store(1, std::memory_order_seq_cst);
    CloseCaptureDevice(queued);
    ENCODER_Close();
    return result;
  }

  gState._bStopCapture.store(0, std::memory_order_seq_cst);
  gState._dwTotalBytes.store(0, std::memory_order_relaxed);
  PlatWaveInStart(gState._hWaveIn);
  StartDeliveryWatch();
  if (gState._iMuteFrames.load(std::memory_order_relaxed) > 0)
    AddPcmChunk(kZeroFrame, kZeroFrameBytes);
  return 0;
}

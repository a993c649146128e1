/*
 * delivery.cpp - one full PcmFrame through the encoder to the dump file and
 * the multiplexer, with the silent frames around it.
 *
 * How it works. In preview with monitor playback the frame only goes to
 * the monitor. Otherwise it is encoded into one MPEG-1 Layer II frame,
 * played back when monitor playback is on, appended to the dump file when
 * one is open, and, with delivery on, handed to the multiplexer:
 *  - first, once after the sound card came late, one silent frame for
 *    every whole frame of the lost time (a refusal only ends that run);
 *  - then the encoded frame;
 *  - then the start-up silent frames still due, while nothing is refused
 *    and no stop has been asked for (a stop ends the run).
 * A refused encoded or start-up silent frame stores 61 in the host's status
 * variable and runs the error stop. The one MxBuffer record is refilled for
 * every call; the multiplexer has taken the bytes when it returns, so the
 * encoder's output area and the silent frame are handed over in place.
 *
 * Start-up silent frames without delivery. In preview with monitor playback
 * and with delivery off, no silent frame goes out in the whole capture; the
 * start-up count is then set to 0 at the first frame. Left pending it would
 * never come down, and the sound-card source passes no captured audio on
 * while it is above 0: the capture would hold nothing but the start's zero
 * frame. A set _bLostTime is left as it is: it holds nothing up.
 *
 * A faulty encoder. An output outside the output area (a size below 0 or
 * above its 1540 bytes, or no address) is not a frame: it is neither
 * written to the dump file nor handed to the multiplexer, and the silent
 * frames go out as they would after a good frame. The stream lacks that
 * frame, but nothing is read from outside the area.
 */

#include "pipeline/delivery.h"
#include "base/capture_stop.h"
#include "base/host_files.h"
#include "base/host_status.h"
#include "extern/encoder.h"
#include "extern/mux.h"
#include "pipeline/monitor.h"
#include "platform/audio_format.h"
#include "quindel.h"
#include "state/capture_state.h"

namespace {

/* Milliseconds per second. */
constexpr uint64_t kMsPerSecond = 1000;

/* The byte count of the latest encoded frame, or -1 when the encoder left
 * an output that does not lie whole in the output area. */
int32_t EncodedBytes() {
  const EncoderOutput &out = gState._encOut;
  if (out.pEncOut == nullptr || out.iEncOutSize < 0 || out.iEncOutSize > ENCODER_OUTPUT_AREA_BYTES)
    return -1;
  const uintptr_t start = reinterpret_cast<uintptr_t>(out.pEncOut);
  const uintptr_t areaStart = reinterpret_cast<uintptr_t>(gState._abyEncOutArea);
  const uintptr_t areaEnd = areaStart + ENCODER_OUTPUT_AREA_BYTES;
  if (start >= areaStart && start <= areaEnd &&
      static_cast<uintptr_t>(out.iEncOutSize) > areaEnd - start)
    return -1; // starts inside the area but runs past its end
  return out.iEncOutSize;
}

/* Hands bytes at data to the multiplexer as the one MxBuffer record. */
MxMessage Deliver(const uint8_t *data, int32_t bytes) {
  MxBuffer &buffer = gState._mxBuffer;
  buffer.dwOne = 1;
  buffer.dwBytes = static_cast<uint32_t>(bytes);
  buffer.dwZero = 0;
  buffer.pData = data;
  return MxAddBuffer(gState._byMuxStream.load(std::memory_order_relaxed), &buffer);
}

MxMessage DeliverMuteFrame() {
  return Deliver(gState._abyMuteFrame, gState._iMuteFrameBytes);
}

/* The whole frames in a lost time: 44.1 sample frames per millisecond,
 * 1152 per frame. The product is formed in 64 bits: in 32 it would wrap
 * from about 97.4 s of lost time on. At most 164,410,630 frames. */
int64_t FramesInLostTime(uint32_t lostMs) {
  return static_cast<int64_t>(static_cast<uint64_t>(lostMs) * static_cast<uint64_t>(kSampleRate) /
                              (static_cast<uint64_t>(kFrameSamples) * kMsPerSecond));
}

/* Covers the time lost before the first buffer, once, while a silent frame
 * is loaded. A refusal ends the run and is not reported. */
void DeliverLostTime() {
  if (gState._bLostTime.load(std::memory_order_acquire) == 0 || gState._iMuteFrameBytes == 0)
    return;
  gState._bLostTime.store(0, std::memory_order_relaxed);
  const int64_t frames = FramesInLostTime(gState._dwLostTime.load(std::memory_order_relaxed));
  for (int64_t i = 0; i < frames; ++i)
    if (MxIsFailure(DeliverMuteFrame()))
      break;
  if (LogIsOpen())
    LogPrintf(" add Frame:%ld \n", static_cast<long>(frames));
}

/* The start-up silent frames of a capture without delivery are never due. */
void ForgoStartUpSilentFrames() {
  if (gState._iMuteFrames.load(std::memory_order_relaxed) > 0)
    gState._iMuteFrames.store(0, std::memory_order_relaxed);
}

} // namespace

void HandlePcmFrame(const uint8_t *frame) {
  // Preview with monitor playback: nothing is encoded, written or delivered.
  if (gState._bRecord.load(std::memory_order_relaxed) == 0 && gSettings.PlayPCM != 0) {
    ForgoStartUpSilentFrames();
    MonitorPreviewFrame(frame);
    return;
  }

  ENCODER_EncodeFrame(frame, &gState._encOut);
  if (gSettings.PlayPCM != 0)
    MonitorRecordFrame(frame);

  const int32_t encodedBytes = EncodedBytes();
  if (encodedBytes > 0)
    DumpWrite(gState._encOut.pEncOut, encodedBytes);

  if (gState._bMuxEnable.load(std::memory_order_relaxed) == 0) {
    ForgoStartUpSilentFrames();
    return;
  }

  DeliverLostTime();

  MxMessage result = 0; // a faulty encoder's output is not handed over
  if (encodedBytes >= 0)
    result = Deliver(gState._encOut.pEncOut, encodedBytes);

  // Start-up silent frames; a negative count is the source's skip count.
  // A stop ends the run: the frames still due are no longer due.
  while (!MxIsFailure(result) && gState._iMuteFrames.load(std::memory_order_relaxed) > 0) {
    if (gState._bStopProcessing.load(std::memory_order_seq_cst) != 0) {
      gState._iMuteFrames.store(0, std::memory_order_relaxed);
      break;
    }
    result = DeliverMuteFrame();
    gState._iMuteFrames.fetch_sub(1, std::memory_order_relaxed); // also when refused
  }

  if (MxIsFailure(result)) {
    WriteHostStatus(ERR_MUX);
    RequestErrorStop();
  }
}

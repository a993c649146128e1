/*
 * buffer_processing.cpp - the worker's handling of one completed buffer:
 * the start-up skip, cutting into chunks for the framer, and re-queueing.
 *
 * The chunk size is read once per buffer, so a change that the drift
 * controller makes meanwhile takes effect with the next buffer. While the
 * start-up count is negative the buffer is walked as a full 92160 bytes and
 * whole frames' worth of chunks are discarded, one frame lifting the count
 * by one; from the moment it reaches 0 the rest of the buffer goes to the
 * framer. Normally the recorded bytes are cut into whole chunks (never more
 * than the buffer holds) and a tail shorter than a chunk is dropped; while
 * silent frames are still pending nothing is passed on.
 *
 * A late start's cover (wavein_callback.cpp) goes to the framer as zero
 * samples, in pieces of the chunk size, ahead of the buffer that measured
 * it. A re-queue that the device refuses with MMSYSERR_NODRIVER means the
 * device is gone (unplugged, its driver or sound server ended): the capture
 * ends with ERR_DEVICE_LOST. The stop passes the buffers still completed
 * on without re-queueing them (PCMREC_PassHeader). After each buffer the
 * framer's fill is reported to the platform (PlatReportHeldFrames).
 */
#include "capture/soundcard.h"
#include "capture/soundcard_internal.h"
#include "pipeline/framer.h"
#include "pipeline/start_up_frames.h"

namespace {

const uint8_t kZeroPiece[kPcmFrameBytes] = {};

/* Zero sample frames ahead of the first captured ones, in pieces of at most
 * one chunk. */
void PassLateStartCover(int32_t chunkBytes) {
  const int32_t frames = gState._iLateStartFrames.exchange(0, std::memory_order_relaxed);
  gState._iLateStartCovered.fetch_add(frames, std::memory_order_relaxed);
  int32_t bytes = frames * kSampleFrameBytes;
  while (bytes > 0) {
    const int32_t piece = bytes < chunkBytes ? bytes : chunkBytes;
    AddPcmChunk(kZeroPiece, piece);
    bytes -= piece;
  }
}

void PassChunks(const uint8_t *data, int32_t chunks, int32_t chunkBytes) {
  for (int32_t k = 0; k < chunks; ++k)
    AddPcmChunk(data + static_cast<ptrdiff_t>(k) * chunkBytes, chunkBytes);
}

/* The chunks of one frame, _iChunksPerFrame, which the drift controller
 * writes right after the chunk size. Should this read fall between its two
 * writes, the pair disagrees; the chunk size read for this buffer decides. */
int32_t ChunksPerFrame(int32_t chunkBytes) {
  const int32_t chunksPerFrame = gState._iChunksPerFrame.load(std::memory_order_relaxed);
  if (chunksPerFrame * chunkBytes != kPcmFrameBytes)
    return kPcmFrameBytes / chunkBytes;
  return chunksPerFrame;
}

void SkipStartUpFrames(const uint8_t *data, int32_t chunkBytes) {
  const int32_t chunks = kWaveBufferBytes / chunkBytes;
  const int32_t chunksPerFrame = ChunksPerFrame(chunkBytes);
  int32_t muteFrames = gState._iMuteFrames.load(std::memory_order_relaxed);
  int32_t skipped = 0;
  int32_t k = 0;
  for (; k < chunks && muteFrames < 0; ++k) {
    if (++skipped == chunksPerFrame) {
      skipped = 0;
      SetStartUpFrames(++muteFrames);
    }
  }
  PassChunks(data + static_cast<ptrdiff_t>(k) * chunkBytes, chunks - k, chunkBytes);
}

} // namespace

void PCMREC_PassHeader(PlatWaveHdr *header) {
  const int32_t chunkBytes =
      kSampleFrameBytes * gState._iChunkSamples.load(std::memory_order_relaxed);
  const auto *data = reinterpret_cast<const uint8_t *>(header->lpData);
  const int32_t muteFrames = gState._iMuteFrames.load(std::memory_order_relaxed);
  // A header without data (a device fault) passes nothing on but keeps circulating.
  if (data != nullptr && muteFrames < 0) {
    gState._iLateStartFrames.store(0, std::memory_order_relaxed); // the skip comes first
    SkipStartUpFrames(data, chunkBytes);
  } else if (data != nullptr && muteFrames == 0) {
    PassLateStartCover(chunkBytes);
    PassChunks(data, static_cast<int32_t>(HeaderUsableBytes(header)) / chunkBytes, chunkBytes);
  }
  // What the framer now holds of the next frame, for the host's sync meter.
  PlatReportHeldFrames(gState._iAccumBytes / kSampleFrameBytes);
}

void PCMREC_ProcessHeader(PlatWaveHdr *header) {
  if (gState._bStopCapture.load(std::memory_order_seq_cst) != 0)
    return;
  PCMREC_PassHeader(header);
  SetHeaderForQueue(header);
  if (PlatWaveInAddBuffer(gState._hWaveIn, header, PLAT_WAVEHDR_SIZE) == PLAT_MMSYSERR_NODRIVER)
    ReportDeviceLost("the device refused a buffer (no driver)");
}

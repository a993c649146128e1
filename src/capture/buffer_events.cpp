/*
 * buffer_events.cpp - handling one completed driver buffer.
 *
 * The buffer is found by its event, its result and byte count are fetched
 * from the driver, and its event is reset before anything else, so that a
 * completion after it is handed back cannot be lost. Its PCM goes to the
 * framer in chunks of 4 x _iChunkSamples bytes, by address inside the
 * buffer; the bytes after the last whole chunk are counted but not framed.
 * Every 300th buffer with data runs the drift controller after its last
 * chunk and before its bytes are counted. A buffer completed with result 0
 * goes back to the driver; one completed with 31 (the driver's last) or
 * with a failure stays idle.
 *
 * A byte count above the buffer's size is taken as the whole buffer: the
 * bytes beyond it do not exist, so they are neither framed nor counted.
 */
#include <atomic>

#include "capture/driver.h"
#include "extern/capture_card.h"
#include "pipeline/drift.h"
#include "pipeline/framer.h"
#include "quindel.h"

namespace {

/* The used entry whose event is this one, searched from entry 0 upward. A
 * null handle matches nothing, though entries not set up carry one. */
int32_t FindBufferByEvent(QuindelHandle event) {
  if (!event)
    return -1;
  const uint32_t count = UsedCaptureBufferCount();
  for (uint32_t i = 0; i < count; ++i)
    if (gState._aCaptureBuffer[i].Overlapped.hEvent == event)
      return static_cast<int32_t>(i);
  return -1;
}

void HandOnPcm(const CaptureBuffer &entry, uint32_t bytes) {
  const int32_t chunkSamples = gState._iChunkSamples.load(std::memory_order_relaxed);
  if (chunkSamples <= 0)
    return;
  const uint32_t chunkBytes = static_cast<uint32_t>(chunkSamples) * kSampleFrameBytes;
  const uint32_t chunks = bytes / chunkBytes;
  for (uint32_t k = 0; k < chunks; ++k)
    AddPcmChunk(entry.pData + k * chunkBytes, static_cast<int32_t>(chunkBytes));
}

/* Counts one buffer with data and hands its PCM on; returns the new count. */
int32_t TakeBufferData(const CaptureBuffer &entry, uint32_t bytes) {
  const int32_t count = gState._iBufferCount.fetch_add(1, std::memory_order_relaxed) + 1;
  HandOnPcm(entry, bytes);
  return count;
}

void CountBytes(uint32_t bytes) {
  gState._dwTotalBytes.fetch_add(bytes, std::memory_order_relaxed);
}

} // namespace

extern "C" int32_t QUINDEL_CALL QUINDEL_HandleBufferEvents(QuindelHandle event) {
  const int32_t index = FindBufferByEvent(event);
  if (index < 0)
    return ERR_EVENT_NOT_FOUND;
  CaptureBuffer &entry = gState._aCaptureBuffer[index];

  uint32_t bytes = 0;
  const int32_t result = QBT_GetOverlappedResult(&entry.Overlapped, 1, &bytes);
  PlatResetEvent(entry.Overlapped.hEvent);
  gState._abWithDriver[index].store(0, std::memory_order_relaxed);

  if (result != QBT_RESULT_DONE && result != QBT_RESULT_LAST)
    return ERR_CAPTURE_FAILED;
  if (bytes > entry.dwSize)
    bytes = entry.dwSize;

  if (result == QBT_RESULT_LAST) {
    // Framed and counted, but not handed back, and never a drift run.
    if (bytes != 0) {
      TakeBufferData(entry, bytes);
      CountBytes(bytes);
    }
    return RES_LAST_BUFFER;
  }

  if (bytes != 0) {
    const int32_t count = TakeBufferData(entry, bytes);
    if (count % kDriverPeriodBuffers == 0)
      CheckAudioDrift();
    CountBytes(bytes);
  }
  return HandBufferToDriver(static_cast<uint32_t>(index)) ? RES_REQUEUED : ERR_REQUEUE;
}

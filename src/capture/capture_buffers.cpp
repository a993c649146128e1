/*
 * capture_buffers.cpp - setting up and releasing the driver's capture
 * buffers.
 *
 * Open sets up entries 0 to AudioBufferCount - 1 of the descriptor table:
 * each gets a locked block of AudioBufferSize bytes and an unnamed
 * manual-reset event, its completion event. Close releases them, in both
 * modes. A buffer is never set up or released during a capture: while a
 * driver capture runs (from its start until its wait loop has ended), the
 * exported QUINDEL_AllocateBuffers and QUINDEL_FreeBuffers refuse with 62
 * and change nothing, on every platform, for the driver writes into the
 * buffers and the wait loop waits on their events. At other times
 * QUINDEL_AllocateBuffers replaces the set that exists (released first, so
 * that nothing is set up twice) and QUINDEL_FreeBuffers releases every
 * entry that has a buffer, whatever AudioBufferCount says now.
 *
 * The table holds 60 entries and the wait loop needs at least one buffer, so
 * an AudioBufferCount of 0 or above 60 sets up nothing and reports 7: Open
 * then fails with 44 instead of running a capture that can never deliver.
 */
#include <atomic>

#include "base/memory_block.h"
#include "capture/driver.h"
#include "quindel.h"

namespace {

constexpr uint32_t kMinBufferBytes = 4096;

/* The buffer's memory as a memory block (base/memory_block.h). */
MemoryBlock BufferBlock(const CaptureBuffer *entry) {
  return MemoryBlock{entry->hMem, entry->pData};
}

/* Frees the buffer's memory block and marks the entry without one. */
void FreeBufferBlock(CaptureBuffer *entry) {
  MemoryBlock block = BufferBlock(entry);
  FreeBlock(&block);
  entry->hMem = nullptr;
  entry->pData = nullptr;
}

} // namespace

int32_t AllocateCaptureBuffer(CaptureBuffer *entry) {
  if (entry->dwSize < kMinBufferBytes)
    return ERR_BAD_BUFFER;
  MemoryBlock block;
  switch (TakeBlock(entry->dwSize, &block)) {
  case BlockResult::kNotAllocated:
    return ERR_ALLOC;
  case BlockResult::kNotLocked:
    return ERR_LOCK;
  case BlockResult::kTaken:
    break;
  }
  entry->hMem = block.hMem;
  entry->pData = static_cast<uint8_t *>(block.pData);
  entry->Overlapped.hEvent = PlatCreateEvent();
  if (!entry->Overlapped.hEvent) {
    FreeBufferBlock(entry);
    return ERR_EVENT_CREATE;
  }
  return ERR_NONE; // the block's contents are not cleared
}

void FreeCaptureBuffer(CaptureBuffer *entry) {
  if (!entry->hMem)
    return;
  FreeBufferBlock(entry);
  PlatCloseHandle(entry->Overlapped.hEvent);
  entry->Overlapped.hEvent = nullptr;
}

int32_t SetUpCaptureBuffers() {
  ReleaseCaptureBuffers();
  const uint32_t count = UsedCaptureBufferCount();
  if (count == 0)
    return ERR_ALLOC;
  for (uint32_t i = 0; i < count; ++i) {
    CaptureBuffer &entry = gState._aCaptureBuffer[i];
    entry.dwSize = gSettings.AudioBufferSize;
    if (AllocateCaptureBuffer(&entry) != ERR_NONE) {
      // Release those set up before it, highest first; the entries after
      // it are not touched.
      for (uint32_t k = i; k-- > 0;)
        FreeCaptureBuffer(&gState._aCaptureBuffer[k]);
      return ERR_ALLOC;
    }
  }
  return ERR_NONE;
}

void ReleaseCaptureBuffers() {
  // After an error stop the driver has not been stopped and still writes
  // into the buffers it holds: stop it before their memory goes.
  bool heldByDriver = false;
  for (int32_t i = 0; i < kMaxCaptureBuffers; ++i)
    heldByDriver |= gState._abWithDriver[i].exchange(0, std::memory_order_relaxed) != 0;
  if (heldByDriver)
    StopDriverCapture();
  for (CaptureBuffer &entry : gState._aCaptureBuffer)
    FreeCaptureBuffer(&entry);
}

namespace {

bool DriverCaptureRuns() {
  return gState._bDriverCaptureActive.load(std::memory_order_seq_cst) != 0;
}

} // namespace

extern "C" int32_t QUINDEL_CALL QUINDEL_AllocateBuffers(void) {
  if (DriverCaptureRuns())
    return ERR_CAPTURE_RUNNING;
  return SetUpCaptureBuffers();
}

extern "C" int32_t QUINDEL_CALL QUINDEL_FreeBuffers(void) {
  if (DriverCaptureRuns())
    return ERR_CAPTURE_RUNNING;
  ReleaseCaptureBuffers();
  return ERR_NONE;
}

/*
 * capture_buffers.cpp - setting up and releasing the driver's capture
 * buffers.
 *
 * Open sets up entries 0 to AudioBufferCount - 1 of the descriptor table:
 * each gets a locked block of AudioBufferSize bytes and an unnamed
 * manual-reset event, its completion event. Close releases them. A buffer is
 * never set up or released during a capture.
 *
 * The table holds 60 entries and the wait loop needs at least one buffer, so
 * an AudioBufferCount of 0 or above 60 sets up nothing and reports 7: Open
 * then fails with 44 instead of running a capture that can never deliver.
 */
#include <atomic>

#include "capture/driver.h"
#include "quindel.h"

namespace {
constexpr uint32_t kMinBufferBytes = 4096;
}

int32_t AllocateCaptureBuffer(CaptureBuffer *entry) {
  if (entry->dwSize < kMinBufferBytes)
    return ERR_BAD_BUFFER;
  entry->hMem = PlatGlobalAlloc(entry->dwSize);
  if (!entry->hMem)
    return ERR_ALLOC;
  entry->pData = static_cast<uint8_t *>(PlatGlobalLock(entry->hMem));
  if (!entry->pData) {
    PlatGlobalFree(entry->hMem);
    entry->hMem = nullptr;
    return ERR_LOCK;
  }
  entry->Overlapped.hEvent = PlatCreateEvent();
  if (!entry->Overlapped.hEvent) {
    PlatGlobalUnlock(entry->hMem);
    PlatGlobalFree(entry->hMem);
    entry->pData = nullptr;
    entry->hMem = nullptr;
    return ERR_EVENT_CREATE;
  }
  return ERR_NONE; // the block's contents are not cleared
}

void FreeCaptureBuffer(CaptureBuffer *entry) {
  if (!entry->hMem)
    return;
  PlatGlobalUnlock(entry->hMem);
  PlatGlobalFree(entry->hMem);
  PlatCloseHandle(entry->Overlapped.hEvent);
  entry->pData = nullptr;
  entry->hMem = nullptr;
  entry->Overlapped.hEvent = nullptr;
}

extern "C" int32_t QUINDEL_CALL QUINDEL_AllocateBuffers(void) {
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

extern "C" int32_t QUINDEL_CALL QUINDEL_FreeBuffers(void) {
  const uint32_t count = UsedCaptureBufferCount();
  // After an error stop the driver has not been stopped and still writes
  // into the buffers it holds: stop it before their memory goes.
  bool heldByDriver = false;
  for (uint32_t i = 0; i < count; ++i)
    heldByDriver |= gState._abWithDriver[i].exchange(0, std::memory_order_relaxed) != 0;
  if (heldByDriver)
    StopDriverCapture();
  for (uint32_t i = 0; i < count; ++i)
    FreeCaptureBuffer(&gState._aCaptureBuffer[i]);
  return ERR_NONE;
}

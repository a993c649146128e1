/*
 * wavein_thread.cpp - the thread of one open device: it fills the queued
 * headers from the source in order, hands each full one back through the
 * callback, and serves the stop and reset requests between two reads.
 */
#include <atomic>

#include "platform/posix/wavein/wavein_device.h"

namespace {

using Lock = std::unique_lock<std::mutex>;

/* Takes the head out of the queue with bytes recorded, marks it done and
 * calls the callback without holding the lock. */
void CompleteHead(WaveInDevice *d, Lock &lock, uint32_t bytes) {
  PlatWaveHdr *h = d->head;
  d->head = h->lpNext;
  if (d->head == nullptr)
    d->tail = nullptr;
  h->lpNext = nullptr;
  d->headFilled = 0;
  std::atomic_ref<uint32_t>(h->dwBytesRecorded).store(bytes, std::memory_order_relaxed);
  SetHeaderFlags(h,
                 (GetHeaderFlags(h) & ~static_cast<uint32_t>(PLAT_WHDR_INQUEUE)) | PLAT_WHDR_DONE);
  if (d->callback == nullptr)
    return;
  lock.unlock();
  d->callback(d, PLAT_WIM_DATA, d->instance, reinterpret_cast<uintptr_t>(h), 0);
  lock.lock();
}

/* waveInStop: recording ends; a partly filled header comes back with what
 * it holds, the empty ones stay queued. */
void ServeStop(WaveInDevice *d, Lock &lock) {
  if (d->started)
    SourceStop(&d->source);
  d->started = false;
  if (d->head != nullptr && d->headFilled > 0)
    CompleteHead(d, lock, d->headFilled);
  d->stopRequested = false;
  d->served.notify_all();
}

/* waveInReset: recording ends and every queued header comes back, in
 * order, the first with what it holds. */
void ServeReset(WaveInDevice *d, Lock &lock) {
  if (d->started)
    SourceStop(&d->source);
  d->started = false;
  d->stopRequested = false;
  while (d->head != nullptr)
    CompleteHead(d, lock, d->headFilled);
  d->resetRequested = false;
  d->served.notify_all();
}

/* One read from the source into the head, or into the scratch area when no
 * header is queued. */
void ReadOnce(WaveInDevice *d, Lock &lock) {
  PlatWaveHdr *h = d->head;
  uint8_t *out = d->scratch;
  uint32_t maxFrames = kScratchFrames;
  if (h != nullptr) {
    const uint32_t room = (h->dwBufferLength - d->headFilled) / d->blockAlign;
    if (room == 0) {
      CompleteHead(d, lock, d->headFilled);
      return;
    }
    out = reinterpret_cast<uint8_t *>(h->lpData) + d->headFilled;
    maxFrames = room;
    d->starving = false;
  } else if (!d->starving) {
    d->starving = true;
    WaveInWarn("no buffer queued: input is lost until one is added");
  }
  lock.unlock();
  const int32_t frames = SourceRead(&d->source, out, maxFrames);
  lock.lock();
  if (frames < 0) {
    // As a driver does for a device that is gone: every queued header comes
    // back, the one being filled with what it holds, and no buffer is taken
    // any more (MMSYSERR_NODRIVER).
    d->failed = true;
    WaveInWarn("the source has failed: no more input until the device is closed");
    while (d->head != nullptr)
      CompleteHead(d, lock, d->headFilled);
    return;
  }
  if (h == nullptr)
    return;
  d->headFilled += static_cast<uint32_t>(frames) * d->blockAlign;
  if (h->dwBufferLength - d->headFilled < d->blockAlign)
    CompleteHead(d, lock, d->headFilled);
}

} // namespace

void *WaveInThreadMain(void *arg) {
  auto *d = static_cast<WaveInDevice *>(arg);
  Lock lock(d->lock);
  while (!d->closing) {
    if (d->resetRequested)
      ServeReset(d, lock);
    else if (d->stopRequested)
      ServeStop(d, lock);
    else if (!d->started || d->failed)
      d->wake.wait(lock);
    else
      ReadOnce(d, lock);
  }
  return nullptr;
}

/*
 * wavein_thread.cpp - the thread of one open device: it fills the queued
 * headers from the source in order, hands each full one back through the
 * callback, and serves the stop and reset requests between two reads.
 *
 * With a paced source the thread waits, before each read, until the
 * frames that fill the head are due, so it wakes once per header (about
 * 522 ms for the library's 92160-byte buffers), not per millisecond of
 * audio; a stop, reset, close or a header queued while starving ends the
 * wait early.
 */
#include <atomic>
#include <chrono>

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

void ReadInto(WaveInDevice *d, Lock &lock, PlatWaveHdr *h, uint32_t maxFrames);

/* What the source has given up to now goes into the head (the device
 * records until the request, not until its last wake). */
void CatchUp(WaveInDevice *d, Lock &lock) {
  PlatWaveHdr *h = d->head;
  if (!d->started || d->failed || h == nullptr || d->source.config.kind == WaveSourceKind::Alsa)
    return;
  const uint32_t room = (h->dwBufferLength - d->headFilled) / d->blockAlign;
  if (room > 0)
    ReadInto(d, lock, h, room);
}

/* waveInStop: recording ends; a partly filled header comes back with what
 * it holds, the empty ones stay queued. */
void ServeStop(WaveInDevice *d, Lock &lock) {
  CatchUp(d, lock);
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
  CatchUp(d, lock);
  if (d->started)
    SourceStop(&d->source);
  d->started = false;
  d->stopRequested = false;
  while (d->head != nullptr)
    CompleteHead(d, lock, d->headFilled);
  d->resetRequested = false;
  d->served.notify_all();
}

/* Requests the thread serves, or a header to fill: what ends a wait. */
bool WaitEnds(const WaveInDevice *d, bool starving) {
  return d->stopRequested || d->resetRequested || d->closing || (starving && d->head != nullptr);
}

/* Waits until frames can be read from the source at once, or a request
 * comes: true when the read is to be made now. */
bool WaitForFrames(WaveInDevice *d, Lock &lock, uint32_t frames) {
  const uint32_t waitMs = SourceWaitMs(&d->source, frames);
  if (waitMs == 0)
    return true;
  const bool starving = d->head == nullptr;
  d->wake.wait_for(lock, std::chrono::nanoseconds(SourceWaitNs(&d->source, waitMs)),
                   [d, starving] { return WaitEnds(d, starving); });
  return false; // the loop looks at the requests, then comes back
}

/* One read of at most maxFrames from the source into h, or into the
 * scratch area when h is null. */
void ReadInto(WaveInDevice *d, Lock &lock, PlatWaveHdr *h, uint32_t maxFrames) {
  uint8_t *out = h != nullptr ? reinterpret_cast<uint8_t *>(h->lpData) + d->headFilled : d->scratch;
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

/* One read from the source into the head, or into the scratch area when no
 * header is queued, once the source has that much. */
void ReadOnce(WaveInDevice *d, Lock &lock) {
  PlatWaveHdr *h = d->head;
  uint32_t maxFrames = kScratchFrames;
  if (h != nullptr) {
    const uint32_t room = (h->dwBufferLength - d->headFilled) / d->blockAlign;
    if (room == 0) {
      CompleteHead(d, lock, d->headFilled);
      return;
    }
    maxFrames = room;
    d->starving = false;
  } else if (!d->starving) {
    d->starving = true;
    WaveInWarn("no buffer queued: input is lost until one is added");
  }
  if (!WaitForFrames(d, lock, maxFrames))
    return;
  ReadInto(d, lock, h, maxFrames);
}

} // namespace

void *WaveInThreadMain(void *arg) {
  auto *d = static_cast<WaveInDevice *>(arg);
  PlatNameThread("quindel-wavein");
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

/*
 * scripted_wavein.cpp - the test device behind scripted_wavein.h.
 */
#include "soundcard/scripted_wavein.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "fakes/fake_calls.h"

namespace scripted {
namespace {

struct Device {
  std::mutex lock;         // the fields below
  std::mutex callbackLock; // one callback at a time
  bool open = false;
  bool started = false;
  bool keepsOnReset = false;
  uint32_t stopBytes = 0; // the next stop completes the oldest header with these
  PlatWaveInProc callback = nullptr;
  uintptr_t instance = 0;
  std::deque<PlatWaveHdr *> queue;
};

// A function-local static, built on first use, so every function here shares one device and its
// locks.
Device &D() {
  static Device d;
  return d;
}

// The handle is only a non-null token: the PlatWaveIn functions ignore the one passed in and work
// on D().
PlatHandle Handle() {
  return &D();
}

// The acquire load pairs with the release store in SetFlags: a thread that sees the done flag also
// sees the dwBytesRecorded stored before it.
uint32_t Flags(PlatWaveHdr *h) {
  return std::atomic_ref<uint32_t>(h->dwFlags).load(std::memory_order_acquire);
}

void SetFlags(PlatWaveHdr *h, uint32_t flags) {
  std::atomic_ref<uint32_t>(h->dwFlags).store(flags, std::memory_order_release);
}

// Call this without holding Device::lock. The callback may call back into a function that takes
// it, such as PlatWaveInAddBuffer, and std::mutex is not recursive. With no callback set, the
// message is dropped.
void Deliver(uint32_t message, PlatWaveHdr *h) {
  std::lock_guard<std::mutex> g(D().callbackLock);
  if (D().callback)
    D().callback(Handle(), message, D().instance, reinterpret_cast<uintptr_t>(h), 0);
}

/* Marks h done with bytes; the caller then delivers it. */
void MarkDone(PlatWaveHdr *h, uint32_t bytes) {
  // The byte count goes in before the flags. This store is relaxed, so it is the release in
  // SetFlags that publishes it.
  std::atomic_ref<uint32_t>(h->dwBytesRecorded).store(bytes, std::memory_order_relaxed);
  // Only the queue and done bits change: PREPARED | INQUEUE becomes PREPARED | DONE, so the header
  // still has to be unprepared later.
  SetFlags(h, (Flags(h) & ~static_cast<uint32_t>(PLAT_WHDR_INQUEUE)) | PLAT_WHDR_DONE);
}

int64_t Ptr(const void *p) {
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

// The queue is emptied without touching the headers: none is marked done and no callback runs. The
// instance value stays, but it is unused until an open sets it again together with the callback.
void Reset() {
  std::lock_guard<std::mutex> g(D().lock);
  D().open = false;
  D().started = false;
  D().keepsOnReset = false;
  D().stopBytes = 0;
  D().callback = nullptr;
  D().queue.clear();
}

bool IsOpen() {
  std::lock_guard<std::mutex> g(D().lock);
  return D().open;
}

bool IsStarted() {
  std::lock_guard<std::mutex> g(D().lock);
  return D().started;
}

int QueuedCount() {
  std::lock_guard<std::mutex> g(D().lock);
  return static_cast<int>(D().queue.size());
}

PlatWaveHdr *QueuedAt(int position) {
  std::lock_guard<std::mutex> g(D().lock);
  return position >= 0 && position < static_cast<int>(D().queue.size()) ? D().queue[position]
                                                                        : nullptr;
}

bool Complete(uint32_t bytes, int position, bool nullData) {
  PlatWaveHdr *h = nullptr;
  {
    std::lock_guard<std::mutex> g(D().lock);
    if (position < 0 || position >= static_cast<int>(D().queue.size()))
      return false;
    h = D().queue[position];
    // The header leaves the queue before its callback runs, so that the callback or a later drain
    // can add it again at the back. The block then ends to release the lock before Deliver.
    D().queue.erase(D().queue.begin() + position);
    MarkDone(h, bytes);
  }
  // The data pointer is kept so that it can be put back after the callback; the header is then
  // whole again for its next use.
  char *data = h->lpData;
  if (nullData)
    h->lpData = nullptr;
  Deliver(PLAT_WIM_DATA, h);
  if (nullData)
    h->lpData = data;
  return true;
}

void CompleteOnStop(uint32_t bytes) {
  std::lock_guard<std::mutex> g(D().lock);
  D().stopBytes = bytes;
}

void SetKeepsHeadersOnReset(bool keeps) {
  std::lock_guard<std::mutex> g(D().lock);
  D().keepsOnReset = keeps;
}

} // namespace scripted

using scripted::D;

extern "C" {

uint32_t PlatWaveInOpen(PlatHandle *device, uint32_t deviceId, const PlatWaveFormat *f,
                        PlatWaveInProc callback, uintptr_t instance, uint32_t flags) {
  // The format's fields are read for the record before the result is known, so f must be valid
  // even when a failure is scripted.
  auto result = static_cast<uint32_t>(
      fakes::Record("waveInOpen", {deviceId, f->wFormatTag, f->nChannels, f->nSamplesPerSec,
                                   f->nAvgBytesPerSec, f->nBlockAlign, f->wBitsPerSample, f->cbSize,
                                   static_cast<int64_t>(instance), flags}));
  if (result != 0)
    return result;
  {
    // The callback and its instance must be in place before the open message, because Deliver
    // reads both. The lock is released first, and the caller's handle is also written before the
    // message goes out.
    std::lock_guard<std::mutex> g(D().lock);
    D().open = true;
    D().callback = callback;
    D().instance = instance;
  }
  *device = scripted::Handle();
  scripted::Deliver(PLAT_WIM_OPEN, nullptr);
  return 0;
}

uint32_t PlatWaveInPrepareHeader(PlatHandle, PlatWaveHdr *h, uint32_t size) {
  auto result =
      static_cast<uint32_t>(fakes::Record("waveInPrepareHeader", {scripted::Ptr(h), size}));
  if (result == 0)
    scripted::SetFlags(h, scripted::Flags(h) | PLAT_WHDR_PREPARED);
  return result;
}

uint32_t PlatWaveInUnprepareHeader(PlatHandle, PlatWaveHdr *h, uint32_t size) {
  auto result =
      static_cast<uint32_t>(fakes::Record("waveInUnprepareHeader", {scripted::Ptr(h), size}));
  if (result == 0 && h != nullptr) {
    // The test and the clearing share one lock, so a completion cannot change the flags between
    // them. A header still queued keeps its PREPARED bit and the call is refused.
    std::lock_guard<std::mutex> g(D().lock);
    if (scripted::Flags(h) & PLAT_WHDR_INQUEUE)
      return PLAT_WAVERR_STILLPLAYING;
    scripted::SetFlags(h, scripted::Flags(h) & ~static_cast<uint32_t>(PLAT_WHDR_PREPARED));
  }
  return result;
}

uint32_t PlatWaveInAddBuffer(PlatHandle, PlatWaveHdr *h, uint32_t size) {
  // The length and byte count are recorded as they stand at the call, so a test can see what the
  // source left in the header when queueing it.
  auto result = static_cast<uint32_t>(
      fakes::Record("waveInAddBuffer",
                    {scripted::Ptr(h), size, h->dwBufferLength,
                     std::atomic_ref<uint32_t>(h->dwBytesRecorded).load(), (int64_t)h->dwUser}));
  if (result != 0)
    return result;
  std::lock_guard<std::mutex> g(D().lock);
  if (!(scripted::Flags(h) & PLAT_WHDR_PREPARED))
    return PLAT_WAVERR_UNPREPARED;
  // One store clears DONE and sets INQUEUE: PREPARED | DONE becomes PREPARED | INQUEUE.
  scripted::SetFlags(h, (scripted::Flags(h) & ~static_cast<uint32_t>(PLAT_WHDR_DONE)) |
                            PLAT_WHDR_INQUEUE);
  D().queue.push_back(h);
  return 0;
}

uint32_t PlatWaveInStart(PlatHandle) {
  auto result = static_cast<uint32_t>(fakes::Record("waveInStart", {}));
  std::lock_guard<std::mutex> g(D().lock);
  D().started = true;
  return result;
}

uint32_t PlatWaveInStop(PlatHandle) {
  auto result = static_cast<uint32_t>(fakes::Record("waveInStop", {}));
  uint32_t bytes = 0;
  {
    std::lock_guard<std::mutex> g(D().lock);
    D().started = false;
    // The swap takes the armed count and leaves 0, so one CompleteOnStop serves one stop, even if
    // the queue turns out to be empty.
    std::swap(bytes, D().stopBytes);
  }
  // Complete takes the lock itself, so it must run after the block above has released it.
  if (bytes != 0)
    scripted::Complete(bytes);
  return result;
}

uint32_t PlatWaveInReset(PlatHandle) {
  auto result = static_cast<uint32_t>(fakes::Record("waveInReset", {}));
  std::deque<PlatWaveHdr *> returned;
  {
    std::lock_guard<std::mutex> g(D().lock);
    D().started = false;
    // Moving the queue into a local lets the callbacks run without the lock, and a header queued
    // again meanwhile joins the device's queue, not this loop. On a dead device the local stays
    // empty and both loops do nothing.
    if (!D().keepsOnReset)
      returned.swap(D().queue);
    // All headers are marked done before the first callback, so a callback already finds the later
    // ones finished.
    for (PlatWaveHdr *h : returned)
      scripted::MarkDone(h, 0);
  }
  for (PlatWaveHdr *h : returned)
    scripted::Deliver(PLAT_WIM_DATA, h);
  return result;
}

uint32_t PlatWaveInClose(PlatHandle) {
  auto result = static_cast<uint32_t>(fakes::Record("waveInClose", {}));
  if (result != 0)
    return result;
  {
    std::lock_guard<std::mutex> g(D().lock);
    // With headers still queued, the close is refused and the device stays open with its callback.
    if (!D().queue.empty())
      return PLAT_WAVERR_STILLPLAYING;
  }
  // The close message needs the callback, so it goes out before the callback is cleared.
  scripted::Deliver(PLAT_WIM_CLOSE, nullptr);
  std::lock_guard<std::mutex> g(D().lock);
  D().open = false;
  D().callback = nullptr;
  return 0;
}

} // extern "C"

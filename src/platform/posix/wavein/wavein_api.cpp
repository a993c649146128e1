/*
 * wavein_api.cpp - the PlatWaveIn* functions: waveInOpen and its companions
 * with the Windows arguments, checks and error codes, over the devices of
 * wavein_device.h.
 *
 * Semantics kept from Windows: WIM_OPEN is called inside the open and
 * WIM_CLOSE inside the close, on the caller's thread; WIM_DATA comes on the
 * device's thread, one at a time, in queue order, after dwBytesRecorded and
 * the done flag are set. Preparing a prepared header, or unpreparing one
 * that is not prepared, does nothing and succeeds; a queued header cannot be
 * unprepared or queued again (WAVERR_STILLPLAYING); an unprepared one cannot
 * be queued (WAVERR_UNPREPARED); a device with queued headers cannot be
 * closed (WAVERR_STILLPLAYING). A device whose source failed returns every
 * queued header and refuses new ones with MMSYSERR_NODRIVER, as Windows
 * does for a device that was removed. Stop, reset and close must not be called
 * from the callback (they wait for the device's thread): they then fail with
 * MMSYSERR_ERROR instead of hanging. Every call that can fail asks the
 * failure points first; an injected failure does nothing and answers
 * MMSYSERR_NOMEM, an error every one of these calls may give on Windows.
 */
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/posix/faults.h"
#include "platform/posix/wavein/wavein_device.h"
#include "platform/posix/wavein/wavein_diag.h"

namespace {

constexpr int kMaxDevices = 16;
constexpr uint32_t kCallbackTypeMask = 0x00070000u; // CALLBACK_TYPEMASK
constexpr uint32_t kCallbackNull = 0;

std::mutex gTableLock;
WaveInDevice *gDevices[kMaxDevices] = {};

WaveInDevice *FindDevice(PlatHandle handle) {
  if (handle == nullptr)
    return nullptr;
  std::lock_guard<std::mutex> guard(gTableLock);
  for (WaveInDevice *d : gDevices)
    if (d == handle)
      return d;
  return nullptr;
}

bool AddDevice(WaveInDevice *device) {
  std::lock_guard<std::mutex> guard(gTableLock);
  for (WaveInDevice *&d : gDevices)
    if (d == nullptr) {
      d = device;
      return true;
    }
  return false;
}

/* A queued header's memory is the device's until it comes back, and what
 * it held before is no one's: the device overwrites it. The whole pages it
 * spans go back to the kernel (they read as zeros until written), so that a
 * capture keeps resident the buffers being filled or waiting for the host,
 * not every buffer it has queued: the library's twenty 92160-byte buffers
 * are 1.8 MB, of which one or two are in use at a time. Where the kernel
 * refuses (locked or shared memory), the pages stay as they are. */
void GiveBackPages(PlatWaveHdr *header) {
  static const auto kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(header->lpData);
  const uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (start + header->dwBufferLength) & ~(kPage - 1);
  if (end > first)
    (void)madvise(reinterpret_cast<void *>(first), end - first, MADV_DONTNEED);
}

void RemoveDevice(WaveInDevice *device) {
  std::lock_guard<std::mutex> guard(gTableLock);
  for (WaveInDevice *&d : gDevices)
    if (d == device)
      d = nullptr;
}

bool OnDeviceThread(const WaveInDevice *d) {
  return pthread_equal(pthread_self(), d->thread);
}

/* 16-bit PCM, one or two channels, 8 to 192 kHz, with consistent sizes. */
bool FormatSupported(const PlatWaveFormat &f) {
  return f.wFormatTag == PLAT_WAVE_FORMAT_PCM && f.wBitsPerSample == 16 &&
         (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec >= 8000 &&
         f.nSamplesPerSec <= 192000 && f.nBlockAlign == f.nChannels * 2 &&
         f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

bool HeaderArgumentsValid(const PlatWaveHdr *header, uint32_t headerSize) {
  return header != nullptr && headerSize >= sizeof(PlatWaveHdr);
}

/* Hands a stop or reset to the device's thread and waits until it is
 * served. */
uint32_t Request(PlatHandle handle, bool reset) {
  WaveInDevice *d = FindDevice(handle);
  if (d == nullptr)
    return PLAT_MMSYSERR_INVALHANDLE;
  if (OnDeviceThread(d))
    return PLAT_MMSYSERR_ERROR;
  std::unique_lock<std::mutex> lock(d->lock);
  bool &flag = reset ? d->resetRequested : d->stopRequested;
  flag = true;
  d->wake.notify_all();
  d->served.wait(lock, [&flag] { return !flag; });
  return PLAT_MMSYSERR_NOERROR;
}

/* Undoes an open that got as far as the source. */
void DiscardDevice(WaveInDevice *d) {
  SourceClose(&d->source);
  delete d;
}

} // namespace

extern "C" {

int PlatDiagOpenWaveInDevices(void) {
  std::lock_guard<std::mutex> guard(gTableLock);
  int open = 0;
  for (WaveInDevice *d : gDevices)
    open += d != nullptr;
  return open;
}

uint32_t PlatWaveInOpen(PlatHandle *device, uint32_t deviceId, const PlatWaveFormat *format,
                        PlatWaveInProc callback, uintptr_t instance, uint32_t flags) {
  if (PlatFaultShouldFail(PLAT_FAULT_WAVEIN_OPEN))
    return PLAT_MMSYSERR_NOMEM;
  if (device == nullptr || format == nullptr)
    return PLAT_MMSYSERR_INVALPARAM;
  if (deviceId != PLAT_WAVE_MAPPER && deviceId != 0)
    return PLAT_MMSYSERR_BADDEVICEID;
  const uint32_t callbackType = flags & kCallbackTypeMask;
  if ((flags & ~kCallbackTypeMask) != 0 ||
      (callbackType != kCallbackNull && callbackType != PLAT_CALLBACK_FUNCTION))
    return PLAT_MMSYSERR_INVALFLAG;
  if (callbackType == PLAT_CALLBACK_FUNCTION && callback == nullptr)
    return PLAT_MMSYSERR_INVALPARAM;
  if (!FormatSupported(*format))
    return PLAT_WAVERR_BADFORMAT;

  WaveInConfig config;
  char error[kWaveInNameBytes + 128];
  if (!ParseWaveInConfig(std::getenv("QUINDEL_WAVEIN"), &config, error, sizeof error)) {
    WaveInWarn("%s", error);
    return PLAT_MMSYSERR_BADDEVICEID;
  }
  auto *d = new (std::nothrow) WaveInDevice;
  if (d == nullptr)
    return PLAT_MMSYSERR_NOMEM;
  d->callback = callbackType == PLAT_CALLBACK_FUNCTION ? callback : nullptr;
  d->instance = instance;
  d->blockAlign = format->nBlockAlign;
  uint32_t result = SourceOpen(&d->source, config, *format);
  if (result != PLAT_MMSYSERR_NOERROR) {
    delete d;
    return result;
  }
  if (!AddDevice(d)) {
    DiscardDevice(d);
    return PLAT_MMSYSERR_ALLOCATED;
  }
  if (pthread_create(&d->thread, nullptr, WaveInThreadMain, d) != 0) {
    RemoveDevice(d);
    DiscardDevice(d);
    return PLAT_MMSYSERR_NOMEM;
  }
  *device = d;
  if (d->callback != nullptr)
    d->callback(d, PLAT_WIM_OPEN, d->instance, 0, 0);
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInPrepareHeader(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  if (PlatFaultShouldFail(PLAT_FAULT_WAVEIN_PREPARE))
    return PLAT_MMSYSERR_NOMEM;
  WaveInDevice *d = FindDevice(device);
  if (d == nullptr)
    return PLAT_MMSYSERR_INVALHANDLE;
  if (!HeaderArgumentsValid(header, headerSize))
    return PLAT_MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(d->lock);
  SetHeaderFlags(header, GetHeaderFlags(header) | PLAT_WHDR_PREPARED);
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInUnprepareHeader(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  WaveInDevice *d = FindDevice(device);
  if (d == nullptr)
    return PLAT_MMSYSERR_INVALHANDLE;
  if (!HeaderArgumentsValid(header, headerSize))
    return PLAT_MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(d->lock);
  const uint32_t flags = GetHeaderFlags(header);
  if ((flags & PLAT_WHDR_INQUEUE) != 0)
    return PLAT_WAVERR_STILLPLAYING;
  SetHeaderFlags(header, flags & ~static_cast<uint32_t>(PLAT_WHDR_PREPARED));
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInAddBuffer(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  if (PlatFaultShouldFail(PLAT_FAULT_WAVEIN_ADD))
    return PLAT_MMSYSERR_NOMEM;
  WaveInDevice *d = FindDevice(device);
  if (d == nullptr)
    return PLAT_MMSYSERR_INVALHANDLE;
  if (!HeaderArgumentsValid(header, headerSize) || header->lpData == nullptr ||
      header->dwBufferLength < d->blockAlign)
    return PLAT_MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(d->lock);
  const uint32_t flags = GetHeaderFlags(header);
  if ((flags & PLAT_WHDR_PREPARED) == 0)
    return PLAT_WAVERR_UNPREPARED;
  if ((flags & PLAT_WHDR_INQUEUE) != 0)
    return PLAT_WAVERR_STILLPLAYING;
  if (d->failed)
    return PLAT_MMSYSERR_NODRIVER; // the source is gone: as for a removed device
  GiveBackPages(header);
  std::atomic_ref<uint32_t>(header->dwBytesRecorded).store(0, std::memory_order_relaxed);
  header->lpNext = nullptr;
  SetHeaderFlags(header, (flags & ~static_cast<uint32_t>(PLAT_WHDR_DONE)) | PLAT_WHDR_INQUEUE);
  const bool wasEmpty = d->head == nullptr;
  if (d->tail != nullptr)
    d->tail->lpNext = header;
  else
    d->head = header;
  d->tail = header;
  // The thread waits for a header only while none is queued; one added
  // behind the head changes nothing for it, and waking it would cost a
  // wake-up per buffer.
  if (wasEmpty)
    d->wake.notify_all();
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInStart(PlatHandle device) {
  if (PlatFaultShouldFail(PLAT_FAULT_WAVEIN_START))
    return PLAT_MMSYSERR_NOMEM;
  WaveInDevice *d = FindDevice(device);
  if (d == nullptr)
    return PLAT_MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> guard(d->lock);
  if (!d->started) {
    SourceStart(&d->source);
    d->started = true;
    d->starving = false;
    d->wake.notify_all();
  }
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInStop(PlatHandle device) {
  if (PlatFaultShouldFail(PLAT_FAULT_WAVEIN_STOP))
    return PLAT_MMSYSERR_NOMEM;
  return Request(device, false);
}

uint32_t PlatWaveInReset(PlatHandle device) {
  if (PlatFaultShouldFail(PLAT_FAULT_WAVEIN_RESET))
    return PLAT_MMSYSERR_NOMEM;
  return Request(device, true);
}

uint32_t PlatWaveInClose(PlatHandle device) {
  if (PlatFaultShouldFail(PLAT_FAULT_WAVEIN_CLOSE))
    return PLAT_MMSYSERR_NOMEM;
  WaveInDevice *d = FindDevice(device);
  if (d == nullptr)
    return PLAT_MMSYSERR_INVALHANDLE;
  if (OnDeviceThread(d))
    return PLAT_MMSYSERR_ERROR;
  {
    std::lock_guard<std::mutex> guard(d->lock);
    if (d->head != nullptr)
      return PLAT_WAVERR_STILLPLAYING;
    d->closing = true;
    d->wake.notify_all();
  }
  pthread_join(d->thread, nullptr);
  SourceClose(&d->source);
  // The close callback may still use the handle (to unprepare headers).
  if (d->callback != nullptr)
    d->callback(d, PLAT_WIM_CLOSE, d->instance, 0, 0);
  RemoveDevice(d);
  delete d;
  return PLAT_MMSYSERR_NOERROR;
}

} // extern "C"

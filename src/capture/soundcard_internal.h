/*
 * soundcard_internal.h - what the files of the sound-card source share: the
 * header fields where the device's thread and ours meet, the header lookup,
 * and the bounded close of the device.
 *
 * The device writes a header's dwFlags and dwBytesRecorded on its own
 * thread while the callback thread and the worker read them, so every access
 * to these two fields goes through std::atomic_ref: acquire for reading the
 * done flag, so that the buffer's bytes are seen once the flag is.
 */
#ifndef QUINDEL_CAPTURE_SOUNDCARD_INTERNAL_H
#define QUINDEL_CAPTURE_SOUNDCARD_INTERNAL_H

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "state/capture_state.h"

/* How long the stop waits for the callback to acknowledge the stop flag, and
 * then for the headers to come back from the reset: about three buffer
 * times each, so that a device that delivers nothing more cannot hold the
 * worker for ever. */
constexpr uint32_t kStopWaitMs = 1500;

/* A device that completes no buffer for this long is lost: about ten buffer
 * times, twice the slowest first buffer seen from a sound server. */
constexpr uint32_t kDeviceSilentMs = 5000;

/* The watch over a running capture's deliveries (delivery_watch.cpp): ends
 * the capture with ERR_DEVICE_LOST once no completion came for
 * kDeviceSilentMs. Start replaces a watch still running; stop is bounded and
 * may be called without a watch. */
void StartDeliveryWatch();
void StopDeliveryWatch();

/* Ends the capture because the device failed (ERR_DEVICE_LOST), once. */
void ReportDeviceLost(const char *why);

/* The size of the zero frame that a positive start-up delay begins with. */
constexpr int32_t kZeroFrameBytes = kPcmFrameBytes;

inline uint32_t HeaderFlags(PlatWaveHdr *h) {
  return std::atomic_ref<uint32_t>(h->dwFlags).load(std::memory_order_acquire);
}

inline bool HeaderDone(PlatWaveHdr *h) {
  return (HeaderFlags(h) & PLAT_WHDR_DONE) != 0;
}

inline uint32_t HeaderBytesRecorded(PlatWaveHdr *h) {
  return std::atomic_ref<uint32_t>(h->dwBytesRecorded).load(std::memory_order_relaxed);
}

/* The recorded length as the source uses it: never more than the buffer
 * holds, whatever the device reports. */
inline uint32_t HeaderUsableBytes(PlatWaveHdr *h) {
  uint32_t bytes = HeaderBytesRecorded(h);
  return bytes > static_cast<uint32_t>(kWaveBufferBytes) ? static_cast<uint32_t>(kWaveBufferBytes)
                                                         : bytes;
}

/* Sets the fields that every queueing of a header sets: full length,
 * nothing recorded, no user value. */
inline void SetHeaderForQueue(PlatWaveHdr *h) {
  h->dwBufferLength = static_cast<uint32_t>(kWaveBufferBytes);
  std::atomic_ref<uint32_t>(h->dwBytesRecorded).store(0, std::memory_order_relaxed);
  h->dwUser = 0;
}

/* Index 0..19 of a header in _pWaveHdr, or -1 when it is none of them. */
int32_t FindHeaderIndex(const PlatWaveHdr *h);

/* Stops and resets the open device, waits (bounded) until the first
 * queuedHeaders headers show the done flag, closes the device and marks it
 * closed. The callback ignores the completions that the reset brings, since
 * _bStopCapture is set before. */
void CloseCaptureDevice(int32_t queuedHeaders);
/* The same for a device already stopped and reset. */
void CloseResetCaptureDevice(int32_t queuedHeaders);

#endif

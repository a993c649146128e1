/*
 * driver.cpp - the calls into the capture-card driver and the chip control
 * that the driver source shares: the channel value, the used part of the
 * descriptor table, handing buffers to the driver, the DAC initialisation
 * at a capture's start and the driver stop.
 *
 * Every driver call takes _hDevice and the host's channel value as it is at
 * the moment of the call: the host may change either between calls.
 */
#include <atomic>

#include "capture/driver.h"
#include "extern/capture_card.h"
#include "quindel.h"

uint32_t DriverChannel() {
  uint32_t *channel = gState._pChannel.load(std::memory_order_relaxed);
  if (!channel)
    return 0;
  return std::atomic_ref<uint32_t>(*channel).load(std::memory_order_relaxed);
}

uint32_t UsedCaptureBufferCount() {
  const uint32_t count = gSettings.AudioBufferCount;
  return (count >= 1 && count <= static_cast<uint32_t>(kMaxCaptureBuffers)) ? count : 0;
}

bool HandBufferToDriver(uint32_t index) {
  CaptureBuffer &entry = gState._aCaptureBuffer[index];
  // A buffer that is not set up (after a failed set-up) has no memory to
  // hand over: it counts as refused, and the driver is not called.
  if (!entry.hMem)
    return false;
  // Marked before the call: the driver may complete the buffer, and the
  // worker handle it, before QBT_AddBuffer has returned.
  gState._abWithDriver[index].store(1, std::memory_order_relaxed);
  const int32_t taken =
      QBT_AddBuffer(gState._hDevice.load(std::memory_order_relaxed), DriverChannel(), 0, 1,
                    entry.pData, gSettings.AudioBufferSize, &entry.Overlapped);
  if (taken != QBT_ADD_ACCEPTED) {
    gState._abWithDriver[index].store(0, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void InitAudioDac() {
  CHIPCTL_InitAudioDAC(gState._hDevice.load(std::memory_order_relaxed));
}

void StopDriverCapture() {
  QBT_StopCapture(gState._hDevice.load(std::memory_order_relaxed), DriverChannel());
}

extern "C" int32_t QUINDEL_CALL QUINDEL_AddBuffers(void) {
  if (gSettings.FromSoundCard != 0)
    return ERR_NONE;
  const uint32_t count = UsedCaptureBufferCount();
  for (uint32_t i = 0; i < count; ++i) {
    // The buffers before a refused one stay with the driver; it and those
    // after it are not handed over.
    if (!HandBufferToDriver(i))
      return ERR_REQUEUE;
  }
  return ERR_NONE;
}

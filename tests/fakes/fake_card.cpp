/*
 * fake_card.cpp - the fake capture-card driver and chip-control libraries.
 * QBT_GetOverlappedResult takes its byte count from the script
 * "QBT_Bytes" (default 0); QBT_GetCaptureStatus writes "QBT_LostData"
 * (default 0) into word 16 of the status record. A test may add a hook
 * that runs after every accepted QBT_AddBuffer (fake_card.h).
 */
#include <atomic>

#include "extern/capture_card.h"
#include "fakes/fake_calls.h"
#include "fakes/fake_card.h"

namespace {
// Passes the arguments of each driver and chip-control call to the shared recorder, pointers as
// plain numbers, and returns the result scripted there. Values handed back through pointers have
// script keys of their own, read with fakes::Next so that they add nothing to the call log. The
// hook pointer is atomic because a test may set or reset it while another thread adds buffers.
std::atomic<void (*)(DriverOverlapped *)> gAddHook{nullptr};
// Initialised for its side effect: the comma expression registers the clearing hook once, and
// every later Reset runs it.
const bool gHookCleared = (fakes::OnReset([] { gAddHook.store(nullptr); }), true);
} // namespace

void fakes::SetCardAddHook(void (*hook)(DriverOverlapped *)) {
  gAddHook.store(hook);
}

extern "C" {
int32_t OUTSIDE_CALL QBT_AddBuffer(void *device, uint32_t channel, uint32_t zero, uint32_t one,
                                   uint8_t *data, uint32_t length, DriverOverlapped *ov) {
  (void)gHookCleared;
  // Falls back to 1, so an unscripted add counts as accepted; the other calls here fall back to 0.
  const auto r = (int32_t)fakes::Record("QBT_AddBuffer",
                                        {(int64_t)(uintptr_t)device, channel, zero, one,
                                         (int64_t)(uintptr_t)data, length, (int64_t)(uintptr_t)ov},
                                        1);
  // Loaded once, so a concurrent reset cannot null the pointer between test and call. Record has
  // already released its lock, so the hook may use the recorder.
  if (auto hook = gAddHook.load(); hook && r == 1)
    hook(ov);
  return r;
}
int32_t OUTSIDE_CALL QBT_GetOverlappedResult(DriverOverlapped *ov, uint32_t wait, uint32_t *bytes) {
  int64_t count = fakes::Next("QBT_Bytes", 0);
  // Logs the caller's *bytes before it is overwritten below, or -1 for a null pointer.
  int64_t r = fakes::Record("QBT_GetOverlappedResult",
                            {(int64_t)(uintptr_t)ov, wait, bytes ? (int64_t)*bytes : -1});
  if (bytes)
    *bytes = (uint32_t)count;
  return (int32_t)r;
}
int32_t OUTSIDE_CALL QBT_StopCapture(void *device, uint32_t channel) {
  return (int32_t)fakes::Record("QBT_StopCapture", {(int64_t)(uintptr_t)device, channel});
}
int32_t OUTSIDE_CALL QBT_GetCaptureStatus(void *device, uint32_t channel,
                                          CaptureStatusRecord *query, CaptureStatusRecord *status) {
  // Taken even when status is null, so each call uses up one scripted value.
  int64_t lost = fakes::Next("QBT_LostData", 0);
  int64_t r = fakes::Record("QBT_GetCaptureStatus", {(int64_t)(uintptr_t)device, channel,
                                                     query ? (int64_t)query->dwWord[16] : -1});
  // Written whatever the result r is; the other words keep what the caller had in them.
  if (status)
    status->dwWord[16] = (uint32_t)lost;
  return (int32_t)r;
}
int32_t OUTSIDE_CALL CHIPCTL_InitAudioDAC(void *device) {
  return (int32_t)fakes::Record("CHIPCTL_InitAudioDAC", {(int64_t)(uintptr_t)device});
}
}

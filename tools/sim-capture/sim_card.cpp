/*
 * sim_card.cpp - a capture card and chip control that are never used:
 * every call succeeds and no buffer ever completes.
 */
#include "extern/capture_card.h"

extern "C" {

int32_t OUTSIDE_CALL QBT_AddBuffer(void *, uint32_t, uint32_t, uint32_t, uint8_t *, uint32_t,
                                   DriverOverlapped *) {
  return 0;
}
int32_t OUTSIDE_CALL QBT_GetOverlappedResult(DriverOverlapped *, uint32_t, uint32_t *bytes) {
  if (bytes)
    *bytes = 0;
  return 0;
}
int32_t OUTSIDE_CALL QBT_StopCapture(void *, uint32_t) {
  return 0;
}
int32_t OUTSIDE_CALL QBT_GetCaptureStatus(void *, uint32_t, CaptureStatusRecord *,
                                          CaptureStatusRecord *) {
  return 0;
}
int32_t OUTSIDE_CALL CHIPCTL_InitAudioDAC(void *) {
  return 0;
}

} // extern "C"

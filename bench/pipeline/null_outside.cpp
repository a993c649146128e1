/*
 * null_outside.cpp - outside libraries that cost nothing, for timing the
 * library's own per-frame work: an encoder that leaves a 418-byte frame
 * (128 kbit/s) in the output area without computing it, a multiplexer and a
 * playback library that count what they get, and a capture card that is
 * never used.
 */
#include <atomic>
#include <cstdint>

#include "extern/capture_card.h"
#include "extern/encoder.h"
#include "extern/mux.h"
#include "extern/playback.h"

namespace {
std::atomic<uint64_t> gMuxBuffers{0}, gPlayed{0};
}

uint64_t NullMuxBuffers() {
  return gMuxBuffers.load();
}
uint64_t NullPlayedFrames() {
  return gPlayed.load();
}

extern "C" {

int32_t OUTSIDE_CALL ENCODER_Init(void) {
  return 0;
}
int32_t OUTSIDE_CALL ENCODER_Open(EncoderParams) {
  return 0;
}
int32_t OUTSIDE_CALL ENCODER_SetSpeed(int32_t) {
  return 0;
}
int32_t OUTSIDE_CALL ENCODER_Close(void) {
  return 0;
}
int32_t OUTSIDE_CALL ENCODER_EncodeFrame(const uint8_t *, EncoderOutput *output) {
  output->iEncOutSize = 418;
  return 418;
}

MxMessage MxAddBuffer(unsigned char, MxBuffer *) {
  gMuxBuffers.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int32_t OUTSIDE_CALL PLAYPCM_Init(uint32_t, uint32_t) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Close(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Reset(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_AddBuffer(const uint8_t *) {
  gPlayed.fetch_add(1, std::memory_order_relaxed);
  return 0;
}
uint32_t OUTSIDE_CALL PLAYPCM_GetPosition(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Pause(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Restart(void) {
  return 0;
}

int32_t OUTSIDE_CALL QBT_AddBuffer(void *, uint32_t, uint32_t, uint32_t, uint8_t *, uint32_t,
                                   DriverOverlapped *) {
  return 0;
}
int32_t OUTSIDE_CALL QBT_GetOverlappedResult(DriverOverlapped *, uint32_t, uint32_t *bytes) {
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

/*
 * sim_outside.cpp - the lean outside libraries (see sim_outside.h). The
 * playback position follows the virtual clock from the last reset or
 * restart, as if every frame were played the moment it is due.
 */
#include "platform/sim/capture/sim_outside.h"

#include <atomic>
#include <cstring>

#include "extern/capture_card.h"
#include "extern/encoder.h"
#include "extern/mux.h"
#include "extern/playback.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kEncodedBytes = 418; // one 128 kbit/s frame

// Counted without a lock: each counter is an atomic, so calls from several threads lose no
// increments.
std::atomic<uint64_t> gEncoded{0}, gMuxBuffers{0}, gMuxBytes{0}, gPlayed{0};
std::atomic<uint32_t> gPlayStartTick{0};

} // namespace

// The four loads happen one after another, so a snapshot taken while other threads are still
// encoding or muxing may mix slightly different moments.
SimOutsideCounts SimGetOutsideCounts() {
  SimOutsideCounts c;
  c.encodedFrames = gEncoded.load();
  c.muxBuffers = gMuxBuffers.load();
  c.muxBytes = gMuxBytes.load();
  c.playedFrames = gPlayed.load();
  return c;
}

// The playback start tick is left alone, so clearing the counts does not move the position that
// PLAYPCM_GetPosition reports.
void SimResetOutsideCounts() {
  gEncoded = 0;
  gMuxBuffers = 0;
  gMuxBytes = 0;
  gPlayed = 0;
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

// The call is counted before the output is looked at, so one without an output buffer counts too.
// With a buffer, pEncOut must have room for kEncodedBytes.
int32_t OUTSIDE_CALL ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *output) {
  ++gEncoded;
  if (output && output->pEncOut) {
    // The body repeats the input's first byte, or zero without input; the header bytes then
    // overwrite the first two.
    std::memset(output->pEncOut, frame ? frame[0] : 0, kEncodedBytes);
    output->pEncOut[0] = 0xFF; // a Layer II frame header's first bits
    output->pEncOut[1] = 0xFD;
    output->iEncOutSize = kEncodedBytes;
  }
  return 0;
}

MxMessage MxAddBuffer(unsigned char, MxBuffer *buffer) {
  ++gMuxBuffers;
  if (buffer)
    gMuxBytes += buffer->dwBytes;
  return 0;
}

int32_t OUTSIDE_CALL PLAYPCM_Init(uint32_t, uint32_t) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Close(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Reset(void) {
  gPlayStartTick = PlatGetTickCount();
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_AddBuffer(const uint8_t *) {
  ++gPlayed;
  return 0;
}
uint32_t OUTSIDE_CALL PLAYPCM_GetPosition(void) {
  // Unsigned subtraction survives the tick counter's wrap: a start at 0xFFFFFFF0 read at 0x10
  // gives 32 ms.
  const uint32_t ms = PlatGetTickCount() - gPlayStartTick.load();
  // 441 / 10 is 44.1 sample frames per millisecond in whole numbers: 10 ms give 441. The product
  // needs 64 bits, as it would pass 32 bits after about 2.7 hours.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms) * 441u / 10u);
}
int32_t OUTSIDE_CALL PLAYPCM_Pause(void) {
  return 0;
}
int32_t OUTSIDE_CALL PLAYPCM_Restart(void) {
  gPlayStartTick = PlatGetTickCount();
  return 0;
}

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

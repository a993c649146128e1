/*
 * lean_outside.cpp - the test's encoder (418 bytes a frame) and
 * multiplexer (takes everything), and the wrappers around the playback
 * library's AddBuffer and GetPosition (linked with --wrap).
 */
#include "monitor_sim/lean_outside.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "extern/encoder.h"
#include "extern/mux.h"
#include "extern/playback.h"

namespace lean {
namespace {
std::mutex gLock;
std::vector<uint64_t> gEncoded;
std::vector<Handed> gHanded;
std::atomic<uint64_t> gQueries{0};
std::atomic<uint64_t> gEncodedCount{0};
std::atomic<uint64_t> gHandedCount{0};
std::atomic<bool> gFingerprints{true};
} // namespace

uint64_t FrameHash(const uint8_t *frame, uint32_t bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t i = 0; i < bytes; ++i)
    h = (h ^ frame[i]) * 1099511628211ull;
  return h;
}

void Reset(bool fingerprints) {
  std::lock_guard<std::mutex> g(gLock);
  gEncoded.clear();
  gHanded.clear();
  gQueries = 0;
  gEncodedCount = 0;
  gHandedCount = 0;
  gFingerprints = fingerprints;
}

uint64_t EncodedCount() {
  return gEncodedCount;
}
uint64_t HandedCount() {
  return gHandedCount;
}

std::vector<uint64_t> Encoded() {
  std::lock_guard<std::mutex> g(gLock);
  return gEncoded;
}

std::vector<Handed> HandedOver() {
  std::lock_guard<std::mutex> g(gLock);
  return gHanded;
}

uint64_t PositionQueries() {
  return gQueries;
}

} // namespace lean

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

int32_t OUTSIDE_CALL ENCODER_EncodeFrame(const uint8_t *frame, EncoderOutput *out) {
  ++lean::gEncodedCount;
  if (lean::gFingerprints) {
    std::lock_guard<std::mutex> g(lean::gLock);
    lean::gEncoded.push_back(lean::FrameHash(frame, 4608));
  }
  if (out && out->pEncOut) {
    std::memset(out->pEncOut, 0, 418);
    out->pEncOut[0] = 0xFF;
    out->pEncOut[1] = 0xFD;
    out->iEncOutSize = 418;
  }
  return 0;
}

MxMessage MxAddBuffer(unsigned char, MxBuffer *) {
  return 0;
}

int32_t OUTSIDE_CALL __real_PLAYPCM_AddBuffer(const uint8_t *frame);
uint32_t OUTSIDE_CALL __real_PLAYPCM_GetPosition(void);

int32_t OUTSIDE_CALL __wrap_PLAYPCM_AddBuffer(const uint8_t *frame) {
  ++lean::gHandedCount;
  if (lean::gFingerprints) {
    std::lock_guard<std::mutex> g(lean::gLock);
    lean::gHanded.push_back({lean::FrameHash(frame, 4608), lean::gEncoded.size()});
  }
  return __real_PLAYPCM_AddBuffer(frame);
}

uint32_t OUTSIDE_CALL __wrap_PLAYPCM_GetPosition(void) {
  ++lean::gQueries;
  return __real_PLAYPCM_GetPosition();
}
}

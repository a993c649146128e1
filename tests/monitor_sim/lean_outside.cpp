/*
 * lean_outside.cpp - what the monitor recordings watch: the frames that
 * reach the encoder (the lean one, through the sync meter's frame
 * observer) and the wrappers around the playback library's AddBuffer and
 * GetPosition (linked with --wrap).
 */
#include "monitor_sim/lean_outside.h"

#include <atomic>
#include <mutex>

#include "extern/playback.h"
#include "support/frame_hash.h"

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
  return Fnv1aHash(frame, bytes);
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

void ObserveEncodedFrame(const uint8_t *frame) {
  ++gEncodedCount;
  if (gFingerprints) {
    std::lock_guard<std::mutex> g(gLock);
    gEncoded.push_back(FrameHash(frame, 4608));
  }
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

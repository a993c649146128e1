/*
 * fake_playback.cpp - the fake PCM playback library: records every call
 * (AddBuffer with the frame's first byte), returns scripted results
 * (PLAYPCM_GetPosition's script gives positions) and keeps a fingerprint of
 * every frame handed over (fake_playback.h).
 */
#include "fakes/fake_playback.h"

#include <mutex>

#include "extern/playback.h"
#include "fakes/fake_calls.h"
#include "support/frame_hash.h"

namespace fakes {
namespace {

struct Played {
  std::mutex lock;
  std::vector<PlayedFrame> frames;
};

Played &P() {
  static Played p;
  return p;
}

void ForgetPlayed() {
  std::lock_guard<std::mutex> g(P().lock);
  P().frames.clear();
}

const bool kHooked = (OnReset(ForgetPlayed), true);

} // namespace

uint64_t FrameHash(const uint8_t *frame) {
  return Fnv1aHash(frame, 4608);
}

std::vector<PlayedFrame> PlayedFrames() {
  std::lock_guard<std::mutex> g(P().lock);
  return P().frames;
}

} // namespace fakes

extern "C" {
int32_t OUTSIDE_CALL PLAYPCM_Init(uint32_t bytes, uint32_t count) {
  return (int32_t)fakes::Record("PLAYPCM_Init", {bytes, count});
}
int32_t OUTSIDE_CALL PLAYPCM_Close(void) {
  return (int32_t)fakes::Record("PLAYPCM_Close", {});
}
int32_t OUTSIDE_CALL PLAYPCM_Reset(void) {
  return (int32_t)fakes::Record("PLAYPCM_Reset", {});
}
int32_t OUTSIDE_CALL PLAYPCM_AddBuffer(const uint8_t *frame) {
  if (frame) {
    uint32_t tag = frame[0] | frame[1] << 8 | frame[2] << 16 | (uint32_t)frame[3] << 24;
    std::lock_guard<std::mutex> g(fakes::P().lock);
    fakes::P().frames.push_back({tag, fakes::FrameHash(frame)});
  }
  return (int32_t)fakes::Record("PLAYPCM_AddBuffer", {frame ? frame[0] : -1});
}
uint32_t OUTSIDE_CALL PLAYPCM_GetPosition(void) {
  return (uint32_t)fakes::Record("PLAYPCM_GetPosition", {});
}
int32_t OUTSIDE_CALL PLAYPCM_Pause(void) {
  return (int32_t)fakes::Record("PLAYPCM_Pause", {});
}
int32_t OUTSIDE_CALL PLAYPCM_Restart(void) {
  return (int32_t)fakes::Record("PLAYPCM_Restart", {});
}
}

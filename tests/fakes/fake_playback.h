/*
 * fake_playback.h - what the fake PCM playback library keeps beyond the
 * recorded calls: a fingerprint of every frame handed to PLAYPCM_AddBuffer,
 * taken while the call lasts (the caller may overwrite the frame at once).
 */
#ifndef QUINDEL_TESTS_FAKES_FAKE_PLAYBACK_H
#define QUINDEL_TESTS_FAKES_FAKE_PLAYBACK_H

#include <cstdint>
#include <vector>

namespace fakes {

struct PlayedFrame {
  uint32_t tag;  // the frame's first four bytes, little-endian
  uint64_t hash; // FNV-1a of all 4608 bytes
};

/* The frames handed over since the last fakes::Reset, in order. */
std::vector<PlayedFrame> PlayedFrames();

/* FNV-1a over a 4608-byte frame, as PlayedFrame::hash. */
uint64_t FrameHash(const uint8_t *frame);

} // namespace fakes

#endif

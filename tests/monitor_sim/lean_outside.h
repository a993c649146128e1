/*
 * lean_outside.h - what the test's frame observer and playback wrappers
 * saw: a fingerprint of every frame encoded, and for every frame
 * handed to the playback library its fingerprint and how many frames had
 * been encoded by then.
 */
#ifndef QUINDEL_TESTS_MONITOR_SIM_LEAN_OUTSIDE_H
#define QUINDEL_TESTS_MONITOR_SIM_LEAN_OUTSIDE_H

#include <cstdint>
#include <vector>

namespace lean {

struct Handed {
  uint64_t hash;
  uint64_t encodedBefore; // frames encoded when this one was handed over
};

uint64_t FrameHash(const uint8_t *frame, uint32_t bytes);
/* Forgets everything; fingerprints false keeps only counts (long runs). */
void Reset(bool fingerprints = true);
/* The sync meter's frame observer (SimCaptureOptions::frameObserver). */
void ObserveEncodedFrame(const uint8_t *frame);
std::vector<uint64_t> Encoded();
std::vector<Handed> HandedOver();
uint64_t EncodedCount();
uint64_t HandedCount();
uint64_t PositionQueries();

} // namespace lean

#endif

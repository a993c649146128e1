/*
 * frame_hash.h - the tests' fingerprint of a frame: 64-bit FNV-1a over its
 * bytes.
 */
#ifndef QUINDEL_TESTS_SUPPORT_FRAME_HASH_H
#define QUINDEL_TESTS_SUPPORT_FRAME_HASH_H

#include <cstddef>
#include <cstdint>

inline uint64_t Fnv1aHash(const uint8_t *bytes, size_t count) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < count; ++i)
    h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

#endif

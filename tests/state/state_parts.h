/*
 * state_parts.h - for tests of the state's groups: a per-capture part
 * spoiled (every byte set to a pattern that no start value has) and
 * compared, byte for byte, with a part built fresh over the same pattern,
 * whose fields hold their start values and whose padding holds the
 * pattern too.
 */
#ifndef QUINDEL_TESTS_STATE_STATE_PARTS_H
#define QUINDEL_TESTS_STATE_STATE_PARTS_H

#include <cstring>
#include <new>

namespace state_parts {

constexpr unsigned char kPattern = 0xA5;

template <typename Part> void Spoil(Part &part) {
  std::memset(static_cast<void *>(&part), kPattern, sizeof(Part));
}

/* True when part holds exactly the start values of a fresh Part. */
template <typename Part> bool HoldsStartValues(const Part &part) {
  alignas(Part) unsigned char bytes[sizeof(Part)];
  std::memset(bytes, kPattern, sizeof bytes);
  Part *fresh = new (bytes) Part;
  const bool same = std::memcmp(static_cast<const void *>(&part), static_cast<const void *>(fresh),
                                sizeof(Part)) == 0;
  fresh->~Part();
  return same;
}

} // namespace state_parts

#endif

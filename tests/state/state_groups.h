/*
 * state_groups.h - for tests of the state's groups: a per-capture group
 * spoiled (every byte set to a pattern that no start value has) and
 * compared, byte for byte, with a group built fresh over the same pattern,
 * whose fields hold their start values and whose padding holds the
 * pattern too.
 */
#ifndef QUINDEL_TESTS_STATE_STATE_PARTS_H
#define QUINDEL_TESTS_STATE_STATE_PARTS_H

#include <cstring>
#include <new>

namespace state_groups {

constexpr unsigned char kPattern = 0xA5;

template <typename Group> void Spoil(Group &group) {
  std::memset(static_cast<void *>(&group), kPattern, sizeof(Group));
}

/* True when group holds exactly the start values of a fresh Group. */
template <typename Group> bool HoldsStartValues(const Group &group) {
  alignas(Group) unsigned char bytes[sizeof(Group)];
  std::memset(bytes, kPattern, sizeof bytes);
  Group *fresh = new (bytes) Group;
  const bool same = std::memcmp(static_cast<const void *>(&group), static_cast<const void *>(fresh),
                                sizeof(Group)) == 0;
  fresh->~Group();
  return same;
}

} // namespace state_groups

#endif

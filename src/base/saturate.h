/*
 * saturate.h - the clamp of a 64-bit sum to a signed 32-bit value.
 *
 * The pending sample adjustment and the encoder's speed value are changed
 * by host-given amounts; their sums stop at the limits instead of wrapping,
 * since a wrap would turn the largest value into the smallest.
 */
#ifndef QUINDEL_BASE_SATURATE_H
#define QUINDEL_BASE_SATURATE_H

#include <cstdint>

inline int32_t SaturateToInt32(int64_t value) {
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

#endif

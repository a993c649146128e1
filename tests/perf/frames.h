/*
 * frames.h - the frames of a capture as the allocation counter saw them:
 * how many went through HandlePcmFrame, and the count of allocations at the
 * end of the first and of the last (library_seams.cpp).
 */
#ifndef QUINDEL_TESTS_PERF_FRAMES_H
#define QUINDEL_TESTS_PERF_FRAMES_H

#include <cstdint>

namespace frames {

struct Window {
  uint64_t frames = 0;
  uint64_t countedAtFirstEnd = 0;
  uint64_t countedAtLastEnd = 0;
  uint64_t Allocations() const { return countedAtLastEnd - countedAtFirstEnd; }
};

void Reset();
Window Seen();

} // namespace frames

#endif

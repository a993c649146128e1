/*
 * sim_outside_counts.h - the counters that the lean outside libraries
 * (sim_encoder.cpp, sim_mux.cpp, sim_playback.cpp) share with
 * SimGetOutsideCounts. Each library is an object of its own in the archive,
 * so that a program can link its own version of one of them in its place.
 */
#ifndef QUINDEL_SIM_CAPTURE_SIM_OUTSIDE_COUNTS_H
#define QUINDEL_SIM_CAPTURE_SIM_OUTSIDE_COUNTS_H

#include <atomic>
#include <cstdint>

namespace sim_outside {

extern std::atomic<uint64_t> gEncoded, gMuxBuffers, gMuxBytes, gPlayed;
extern std::atomic<uint32_t> gPlayStartTick;

inline void Count(std::atomic<uint64_t> &counter, uint64_t n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}

} // namespace sim_outside

#endif

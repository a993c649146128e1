/*
 * sim_outside.cpp - the counts of the lean outside libraries (see
 * sim_outside.h).
 */
#include "sim_outside.h"

#include "sim_outside_counts.h"

namespace sim_outside {

std::atomic<uint64_t> gEncoded{0}, gMuxBuffers{0}, gMuxBytes{0}, gPlayed{0};
std::atomic<uint32_t> gPlayStartTick{0};

} // namespace sim_outside

SimOutsideCounts SimGetOutsideCounts() {
  using namespace sim_outside;
  SimOutsideCounts c;
  // Each counter is loaded on its own, so a snapshot taken during a capture can include a buffer
  // whose bytes are not counted yet.
  c.encodedFrames = gEncoded.load();
  c.muxBuffers = gMuxBuffers.load();
  c.muxBytes = gMuxBytes.load();
  c.playedFrames = gPlayed.load();
  return c;
}

void SimResetOutsideCounts() {
  using namespace sim_outside;
  // gPlayStartTick is left alone: it is a time base, not a count.
  gEncoded = 0;
  gMuxBuffers = 0;
  gMuxBytes = 0;
  gPlayed = 0;
}

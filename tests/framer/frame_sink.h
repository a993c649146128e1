/*
 * frame_sink.h - the framer tests' HandlePcmFrame: it keeps a copy of
 * every frame, and hands it to the real encoder when asked to.
 */
#ifndef QUINDEL_TESTS_FRAMER_FRAME_SINK_H
#define QUINDEL_TESTS_FRAMER_FRAME_SINK_H

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace sink {

using Frame = std::array<uint8_t, 4608>;

extern std::vector<Frame> frames;         // every frame handed out, in order
extern bool encode;                       // also run ENCODER_EncodeFrame on it
extern std::vector<uint8_t> encoded;      // the encoder's output, back to back
extern std::function<void()> duringFrame; // run inside HandlePcmFrame

void Reset();

} // namespace sink

#endif

/*
 * frame_sink.cpp - the framer tests' HandlePcmFrame (see frame_sink.h).
 */
#include "frame_sink.h"

#include <cstring>

#include "extern/encoder.h"
#include "pipeline/delivery.h"

namespace sink {
std::vector<Frame> frames;
bool encode = false;
std::vector<uint8_t> encoded;
std::function<void()> duringFrame;

void Reset() {
  frames.clear();
  encode = false;
  encoded.clear();
  duringFrame = nullptr;
}
} // namespace sink

void HandlePcmFrame(const uint8_t *frame) {
  // The copy keeps the frame's bytes even if the caller reuses its buffer afterwards.
  sink::Frame copy;
  std::memcpy(copy.data(), frame, copy.size());
  sink::frames.push_back(copy);
  if (sink::encode) {
    uint8_t area[ENCODER_OUTPUT_AREA_BYTES];
    EncoderOutput out{area, 0};
    ENCODER_EncodeFrame(frame, &out);
    sink::encoded.insert(sink::encoded.end(), area, area + out.iEncOutSize);
  }
  // The hook runs last, so it already finds this frame in frames and, with encode on, its output
  // in encoded. An empty function is skipped.
  if (sink::duringFrame)
    sink::duringFrame();
}

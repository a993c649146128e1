/*
 * frame_queue.cpp - the queue of frames waiting to be played.
 */
#include "frame_queue.h"

#include <cstdlib>
#include <cstring>

bool FrameQueue::Allocate(uint32_t bytesPerFrame, uint32_t frames) {
  slots = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(bytesPerFrame) * frames));
  if (!slots)
    return false;
  frameBytes = bytesPerFrame;
  capacity = frames;
  Clear();
  return true;
}

void FrameQueue::Release() {
  std::free(slots);
  slots = nullptr;
  frameBytes = 0;
  capacity = 0;
  // With count and capacity both 0, a later Push returns false before its modulo by capacity.
  Clear();
}

void FrameQueue::Clear() {
  head = 0;
  count = 0;
  headTaken = 0;
}

bool FrameQueue::Push(const uint8_t *frame) {
  if (count == capacity)
    return false;
  // The first free slot behind the queued frames, wrapping at the end: capacity 4, head 3 and
  // count 2 give (3 + 2) % 4 = 1.
  uint32_t slot = (head + count) % capacity;
  std::memcpy(slots + static_cast<uint64_t>(slot) * frameBytes, frame, frameBytes);
  ++count;
  return true;
}

void FrameQueue::PopFront() {
  head = (head + 1) % capacity;
  --count;
  headTaken = 0;
}

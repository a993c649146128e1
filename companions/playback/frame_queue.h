/*
 * frame_queue.h - the queue of frames waiting to be played.
 *
 * A fixed ring of frame slots taken once at Init. Frames go in whole
 * (copied) and come out as bytes from the front, so an output may take part
 * of a frame and the rest later. Not locked: the player's lock guards it.
 */
#ifndef QUINDEL_PLAYBACK_FRAME_QUEUE_H
#define QUINDEL_PLAYBACK_FRAME_QUEUE_H

#include <cstdint>

struct FrameQueue {
  uint8_t *slots = nullptr; // capacity slots of frameBytes
  uint32_t frameBytes = 0;
  uint32_t capacity = 0;
  uint32_t head = 0;      // slot of the front frame
  uint32_t count = 0;     // frames queued, the front one included
  uint32_t headTaken = 0; // bytes of the front frame already taken

  /* Takes the slots: false when the memory cannot be had. */
  bool Allocate(uint32_t bytesPerFrame, uint32_t frames);
  void Release();
  void Clear();
  /* Copies a frame in behind the others: false when full. */
  bool Push(const uint8_t *frame);

  /* Takes up to maxBytes from the front, handing each contiguous piece to
   * sink(data, bytes). Returns the bytes taken. */
  template <class Sink> uint64_t Drain(uint64_t maxBytes, Sink &&sink) {
    uint64_t taken = 0;
    while (count > 0 && taken < maxBytes) {
      uint32_t left = frameBytes - headTaken;
      uint32_t piece = maxBytes - taken < left ? static_cast<uint32_t>(maxBytes - taken) : left;
      sink(slots + static_cast<uint64_t>(head) * frameBytes + headTaken, piece);
      taken += piece;
      headTaken += piece;
      if (headTaken == frameBytes)
        PopFront();
    }
    return taken;
  }

private:
  void PopFront();
};

#endif

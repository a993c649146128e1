/*
 * header_ring.cpp - the completed-header ring between the wave-input
 * callback (the one producer) and the worker (the one consumer).
 *
 * 201 slots and two indices. The write index names the slot the next push
 * fills, the read index the slot taken last; both wrap from 200 to 0. The
 * ring is empty when read + 1 equals write, and full when write equals read,
 * so it holds at most 200 headers (with 20 headers it never holds more than
 * 20). No lock: the producer stores the slot and then publishes the new
 * write index with release; the consumer acquires the write index before it
 * reads a slot, and publishes the read index with release only after it has
 * read the slot, which the producer acquires before it reuses that slot.
 */
#include "capture/soundcard.h"
#include "state/capture_state.h"

namespace {

uint32_t NextSlot(uint32_t index) {
  return index + 1 >= static_cast<uint32_t>(kRingSlots) ? 0 : index + 1;
}

} // namespace

void PCMREC_ResetRing() {
  gState._dwRingRead.store(0, std::memory_order_relaxed);
  gState._dwRingWrite.store(1, std::memory_order_release);
}

int PCMREC_PushHeader(PlatWaveHdr *header) {
  uint32_t write = gState._dwRingWrite.load(std::memory_order_relaxed);
  if (write == gState._dwRingRead.load(std::memory_order_acquire))
    return 0; // full: the header is not stored
  gState._aRingSlot[write] = header;
  gState._dwRingWrite.store(NextSlot(write), std::memory_order_release);
  return 1;
}

PlatWaveHdr *PCMREC_PopHeader() {
  uint32_t next = NextSlot(gState._dwRingRead.load(std::memory_order_relaxed));
  if (next == gState._dwRingWrite.load(std::memory_order_acquire))
    return nullptr; // empty
  PlatWaveHdr *header = gState._aRingSlot[next];
  gState._dwRingRead.store(next, std::memory_order_release);
  return header;
}

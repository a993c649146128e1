/*
 * fuzz_ring.cpp - the completed-header ring against a queue model.
 *
 * Steps: push a header, pop one, reset the ring. The model is a bounded
 * queue of 200 entries: a push into a full ring is refused (0) and changes
 * nothing; a pop of an empty ring gives null; a reset empties it. Every
 * pop must give the model's front, and the indices must stay in 0..200.
 */
#include <deque>

#include "capture/soundcard.h"
#include "fuzz/fuzz_input.h"
#include "state/capture_state.h"

namespace {

constexpr size_t kCapacity = kRingSlots - 1;
PlatWaveHdr gHeaders[256];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  PCMREC_ResetRing();
  std::deque<PlatWaveHdr *> model;
  while (!in.Empty()) {
    const uint8_t op = in.Byte();
    if (op < 0x90) { // push: a burst of one to 16 headers
      for (int i = 0; i <= (op & 0x0F); ++i) {
        PlatWaveHdr *h = &gHeaders[in.Byte()];
        const int stored = PCMREC_PushHeader(h);
        FUZZ_CHECK(stored == (model.size() < kCapacity ? 1 : 0));
        if (stored)
          model.push_back(h);
      }
    } else if (op < 0xFE) { // pop: a burst of one to 16
      for (int i = 0; i <= (op & 0x0F); ++i) {
        PlatWaveHdr *h = PCMREC_PopHeader();
        if (model.empty()) {
          FUZZ_CHECK(h == nullptr);
        } else {
          FUZZ_CHECK(h == model.front());
          model.pop_front();
        }
      }
    } else {
      PCMREC_ResetRing();
      model.clear();
    }
    FUZZ_CHECK(gState._dwRingRead.load() < static_cast<uint32_t>(kRingSlots));
    FUZZ_CHECK(gState._dwRingWrite.load() < static_cast<uint32_t>(kRingSlots));
  }
  return 0;
}

/*
 * fuzz_framer.cpp - the framer against a plain model of it.
 *
 * The input is a sequence of steps: a piece of PCM of a chosen length (now
 * and then one the framer must refuse), a request to raise or lower the
 * pending adjustment by any 32-bit amount, a change of the controller's
 * adjustment flag or of the AdjustAudio setting. Every sample frame of the
 * pieces carries its own serial number, so a frame out of place shows. The
 * model is the framing rule written the plainest way, over a growing byte
 * vector; after every step the frames that left the framer must equal the
 * model's byte for byte, and so must the bytes held, the pending value and
 * the inserted and dropped counts.
 */
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pipeline/delivery.h"
#include "pipeline/framer.h"
#include "quindel.h"
#include "state/capture_state.h"

namespace {

std::vector<std::vector<uint8_t>> gFramesOut; // what HandlePcmFrame got

struct Model {
  std::vector<uint8_t> held;
  int64_t pending = 0;
  int32_t inserted = 0, dropped = 0;
  std::vector<std::vector<uint8_t>> frames;

  static int64_t Saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v;
  }
  void Piece(const uint8_t *data, int32_t length, bool adjustAudio, int32_t active) {
    if (length < 4 || length > 4608 || length % 4 != 0)
      return; // refused
    if (!adjustAudio)
      pending = 0;
    held.insert(held.end(), data, data + length);
    if (pending > 0 && active == 1) {
      held.insert(held.end(), data + length - 4, data + length);
      pending = Saturate(pending - 1);
      ++inserted;
    }
    if (pending < 0 && active == 1) {
      held.resize(held.size() - 4);
      pending = Saturate(pending + 1);
      ++dropped;
    }
    while (held.size() >= 4608) {
      frames.emplace_back(held.begin(), held.begin() + 4608);
      held.erase(held.begin(), held.begin() + 4608);
    }
  }
};

uint8_t gBlock[kAccumBytes];

} // namespace

/* The framer's only way out. */
void HandlePcmFrame(const uint8_t *frame) {
  FUZZ_CHECK(frame == gBlock);
  gFramesOut.emplace_back(frame, frame + kPcmFrameBytes);
}

/* The adjustment lock without a platform: the fuzzer has one thread. */
extern "C" {
void PlatInitializeCriticalSection(PlatCriticalSection *) {}
void PlatEnterCriticalSection(PlatCriticalSection *) {}
void PlatLeaveCriticalSection(PlatCriticalSection *) {}
void PlatDeleteCriticalSection(PlatCriticalSection *) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  gFramesOut.clear();
  gState._pPcmAccum = gBlock;
  gState.ResetFramer(gBlock);
  gState._iAdjustSamples.store(0);
  gState._bAdjustActive.store(1);
  gSettings.AdjustAudio = 1;
  Model model;
  uint32_t serial = 0;
  std::vector<uint8_t> piece(4608 + 8);

  for (int step = 0; step < 4096 && !in.Empty(); ++step) {
    const uint8_t op = in.Byte();
    switch (op % 8) {
    case 0:
    case 1:
    case 2:
    case 3: { // a piece: mostly whole chunks, sometimes any length
      const uint16_t raw = in.U16();
      int32_t length;
      if (op & 0x80)
        length = static_cast<int32_t>(raw % 4620); // may be refused
      else
        length = (static_cast<int32_t>(raw % 1152) + 1) * 4;
      for (int32_t i = 0; i + 4 <= length; i += 4, ++serial)
        std::memcpy(&piece[static_cast<size_t>(i)], &serial, 4);
      const int32_t active = gState._bAdjustActive.load();
      model.Piece(piece.data(), length, gSettings.AdjustAudio != 0, active);
      AddPcmChunk(piece.data(), length);
      break;
    }
    case 4: { // the host or the controller raises or lowers the pending value
      const int32_t n = static_cast<int32_t>(in.U32());
      if (op & 0x80) {
        QUINDEL_DecreaseSampleCount(n);
        model.pending = Model::Saturate(model.pending - n);
      } else {
        QUINDEL_IncreaseSampleCount(n);
        model.pending = Model::Saturate(model.pending + n);
      }
      break;
    }
    case 5: { // a small request, as the drift controller makes them
      const int32_t n = static_cast<int32_t>(in.Byte() % 64) - 32;
      QUINDEL_IncreaseSampleCount(n);
      model.pending = Model::Saturate(model.pending + n);
      break;
    }
    case 6: // the controller's flag: only exactly 1 lets the framer act
      gState._bAdjustActive.store(static_cast<int32_t>(in.Byte() % 3));
      break;
    case 7:
      gSettings.AdjustAudio = in.Byte() % 2;
      break;
    }
    FUZZ_CHECK(gState._iAdjustSamples.load() == model.pending);
    FUZZ_CHECK(gState._iAccumBytes == static_cast<int32_t>(model.held.size()));
    FUZZ_CHECK(gState._iAccumBytes < kPcmFrameBytes);
    FUZZ_CHECK(gState._pAccumWrite == gBlock + gState._iAccumBytes);
    FUZZ_CHECK(model.held.empty() ||
               std::memcmp(gBlock, model.held.data(), model.held.size()) == 0);
    FUZZ_CHECK(gState._iInsertedCount.load() == model.inserted);
    FUZZ_CHECK(gState._iDroppedCount.load() == model.dropped);
    FUZZ_CHECK(gFramesOut.size() == model.frames.size());
  }
  for (size_t i = 0; i < gFramesOut.size(); ++i)
    FUZZ_CHECK(gFramesOut[i] == model.frames[i]);
  return 0;
}

/*
 * framer.cpp - PCM framing with single-sample insertion and dropping, and
 * the two exported operations that raise and lower the pending adjustment.
 *
 * How it works: each piece of PCM is appended to the accumulation block
 * (_pPcmAccum, room for two PcmFrames). While the drift control asks for it
 * (_iAdjustSamples above or below 0, _bAdjustActive exactly 1), the framer
 * repeats the piece's last sample frame once or drops it, so that at most
 * one sample frame per piece is added or removed and never one of a frame
 * already handed out. Whenever the first 4608 bytes of the block are full,
 * they go to HandlePcmFrame in place and the rest is moved to the start.
 *
 * Limits: a piece is 4 to 4608 bytes, whole sample frames; anything else
 * (and a piece before the block exists) is ignored, so that nothing is ever
 * written outside the block. The block never overflows: below 4608 bytes
 * held, one piece of at most 4608 bytes and one inserted sample frame make
 * at most 9216. A full-frame piece into a non-empty block with an insertion
 * can bring the block to 9216 bytes, two whole frames; both go out in that
 * call, so that fewer than 4608 bytes remain after every call.
 *
 * The pending value is changed only through QUINDEL_IncreaseSampleCount and
 * QUINDEL_DecreaseSampleCount, and cleared only by ClearPendingAdjustment
 * (a capture's start, and every piece while the AdjustAudio setting is 0),
 * always under _csAdjustSamples and for the update alone. The sum
 * saturates at the limits of a signed 32-bit value instead of wrapping: a
 * wrap would turn a huge number of pending insertions into as many drops.
 * The framer reads the value without the lock; a change made meanwhile is
 * acted on at the next piece.
 */
#include "pipeline/framer.h"

#include <cstdint>
#include <cstring>

#include "base/saturate.h"
#include "pipeline/adjust_lock.h"
#include "pipeline/delivery.h"
#include "quindel.h"
#include "state/capture_state.h"

namespace {

/* Adds delta to the pending adjustment under the lock, saturating. */
void ChangePendingAdjustment(int64_t delta) {
  AdjustLockEnter();
  const int64_t value = gState._iAdjustSamples.load(std::memory_order_relaxed) + delta;
  gState._iAdjustSamples.store(SaturateToInt32(value), std::memory_order_relaxed);
  AdjustLockLeave();
}

void StorePendingAdjustmentZero() {
  AdjustLockEnter();
  gState._iAdjustSamples.store(0, std::memory_order_relaxed);
  AdjustLockLeave();
}

bool AdjustingNow() {
  return gState._bAdjustActive.load(std::memory_order_relaxed) == 1;
}

} // namespace

void AddPcmChunk(const uint8_t *data, int32_t length) {
  uint8_t *const block = gState._pPcmAccum;
  if (block == nullptr || data == nullptr || length < kSampleFrameBytes ||
      length > kPcmFrameBytes || length % kSampleFrameBytes != 0)
    return;

  if (gSettings.AdjustAudio == 0 && gState._iAdjustSamples.load(std::memory_order_relaxed) != 0)
    StorePendingAdjustmentZero();

  // memmove, not memcpy: knowing that a piece is at most 4608 bytes, GCC
  // expands a memcpy inline as "rep movsq", whose start-up costs about three
  // times the C library's copy of a 96- to 384-byte chunk (bench_framer);
  // memmove it leaves to the library.
  // The piece goes to the write position, _pAccumWrite (block + held).
  int32_t held = gState._iAccumBytes;
  std::memmove(gState._pAccumWrite, data, static_cast<size_t>(length));
  held += length;

  // Insertion: the piece's last sample frame stands twice in a row.
  if (gState._iAdjustSamples.load(std::memory_order_relaxed) > 0 && AdjustingNow()) {
    std::memcpy(block + held, block + held - kSampleFrameBytes, kSampleFrameBytes);
    held += kSampleFrameBytes;
    QUINDEL_DecreaseSampleCount(1);
    gState._iInsertedCount.fetch_add(1, std::memory_order_relaxed);
  }
  // Dropping: the piece's last sample frame is discarded (the next piece
  // overwrites it).
  if (gState._iAdjustSamples.load(std::memory_order_relaxed) < 0 && AdjustingNow()) {
    held -= kSampleFrameBytes;
    QUINDEL_IncreaseSampleCount(1);
    gState._iDroppedCount.fetch_add(1, std::memory_order_relaxed);
  }
  gState._iAccumBytes = held;
  gState._pAccumWrite = block + held;

  while (gState._iAccumBytes >= kPcmFrameBytes) {
    HandlePcmFrame(block);
    const int32_t rest = gState._iAccumBytes - kPcmFrameBytes;
    std::memmove(block, block + kPcmFrameBytes, static_cast<size_t>(rest));
    gState._iAccumBytes = rest;
    gState._pAccumWrite = block + rest;
  }
}

void ClearPendingAdjustment() {
  StorePendingAdjustmentZero();
}

extern "C" {

int32_t QUINDEL_CALL QUINDEL_IncreaseSampleCount(int32_t n) {
  ChangePendingAdjustment(n);
  return 0;
}

int32_t QUINDEL_CALL QUINDEL_DecreaseSampleCount(int32_t n) {
  ChangePendingAdjustment(-static_cast<int64_t>(n));
  return 0;
}

} // extern "C"

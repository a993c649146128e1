/*
 * framer_fixture.h - a framer with its own accumulation block, fed with
 * numbered sample frames: sample frame n carries the 32-bit number n, so
 * that every frame handed out shows which sample frames it holds.
 */
#ifndef QUINDEL_TESTS_FRAMER_FRAMER_FIXTURE_H
#define QUINDEL_TESTS_FRAMER_FRAMER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame_sink.h"
#include "pipeline/framer.h"
#include "state/capture_state.h"

/* The sample frames first, first + 1, ..., first + count - 1 as PCM bytes. */
std::vector<uint8_t> Numbered(uint32_t first, int count);
/* The numbers of count sample frames at p. */
std::vector<uint32_t> NumbersAt(const uint8_t *p, int count);
/* first, ..., last - 1. */
std::vector<uint32_t> Range(uint32_t first, uint32_t last);
/* a followed by b. */
std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t> &b);

class FramerTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /* Hands the next `samples` numbered sample frames to the framer as one piece. */
  void Feed(int samples);
  /* Feeds 96-byte pieces, then one shorter piece, until `bytes` are held. */
  void Hold(int bytes);

  std::vector<uint32_t> Held() const; // numbers in the block
  std::vector<uint32_t> FrameNumbers(size_t i) const;
  std::vector<uint32_t> Everything() const; // all frames handed out, then the block

  int32_t Pending() const { return gState._iAdjustSamples.load(); }

  std::vector<uint8_t> block_;
  uint32_t next_ = 0;
};

#endif

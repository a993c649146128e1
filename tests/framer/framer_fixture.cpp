/*
 * framer_fixture.cpp - see framer_fixture.h.
 */
#include "framer_fixture.h"

// Each 4-byte sample frame carries its own number, low byte first, so a lost, repeated or
// reordered one shows up in the output. 0x01020304 is stored as 04 03 02 01.
std::vector<uint8_t> Numbered(uint32_t first, int count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
  for (int i = 0; i < count; ++i) {
    const uint32_t n = first + static_cast<uint32_t>(i);
    for (int b = 0; b < 4; ++b)
      bytes[4 * i + b] = static_cast<uint8_t>(n >> (8 * b));
  }
  return bytes;
}

std::vector<uint32_t> NumbersAt(const uint8_t *p, int count) {
  std::vector<uint32_t> numbers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    numbers[i] = uint32_t{p[4 * i]} | uint32_t{p[4 * i + 1]} << 8 | uint32_t{p[4 * i + 2]} << 16 |
                 uint32_t{p[4 * i + 3]} << 24;
  return numbers;
}

// The end is exclusive: Range(3, 6) gives 3, 4, 5, and first equal to last gives nothing.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> r;
  for (uint32_t n = first; n < last; ++n)
    r.push_back(n);
  return r;
}

std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void FramerTest::SetUp() {
  sink::Reset();
  // The fill must come before data() is taken, since assign may move the storage.
  block_.assign(kAccumBytes, 0xEE);
  gState._pPcmAccum = block_.data();
  gState.ResetFramer(block_.data()); // the block empty, the counts at 0
  gState._iAdjustSamples = 0;        // as the start's clear leaves it
  gState._bAdjustActive = 1;         // as the library loads
  gSettings.AdjustAudio = 1;
}

void FramerTest::TearDown() {
  // After every call: fewer than 4608 bytes held, whole sample frames, and
  // the write position right after them.
  EXPECT_GE(gState._iAccumBytes, 0);
  EXPECT_LT(gState._iAccumBytes, kPcmFrameBytes);
  EXPECT_EQ(gState._iAccumBytes % 4, 0);
  EXPECT_EQ(gState._pAccumWrite, gState._pPcmAccum + gState._iAccumBytes);
  // The global state outlives this fixture's block, so its pointers into the block are dropped
  // here.
  gState._pPcmAccum = nullptr;
  gState._pAccumWrite = nullptr;
  gState._iAccumBytes = 0;
  gState._iAdjustSamples = 0;
  sink::Reset();
}

void FramerTest::Feed(int samples) {
  const std::vector<uint8_t> piece = Numbered(next_, samples);
  // Numbering continues across calls: Feed(24) and then Feed(2) send 0 to 23, then 24 and 25, if
  // next_ was 0.
  next_ += static_cast<uint32_t>(samples);
  AddPcmChunk(piece.data(), static_cast<int32_t>(piece.size()));
}

// Fills the block to exactly the given bytes without completing a frame, so bytes must be a
// multiple of 4 and below 4608. From empty, Hold(200) feeds 96 and 96 bytes, then 2 sample frames
// for the last 8.
void FramerTest::Hold(int bytes) {
  while (gState._iAccumBytes + 96 <= bytes)
    Feed(24);
  if (gState._iAccumBytes < bytes)
    Feed((bytes - gState._iAccumBytes) / 4);
  ASSERT_EQ(gState._iAccumBytes, bytes);
  ASSERT_TRUE(sink::frames.empty());
}

std::vector<uint32_t> FramerTest::Held() const {
  return NumbersAt(block_.data(), gState._iAccumBytes / 4);
}

std::vector<uint32_t> FramerTest::FrameNumbers(size_t i) const {
  return NumbersAt(sink::frames.at(i).data(), kFrameSamples);
}

// Finished frames come first and the held remainder last, which is the order of feeding, so the
// result can be compared with one Range.
std::vector<uint32_t> FramerTest::Everything() const {
  std::vector<uint32_t> all;
  for (size_t i = 0; i < sink::frames.size(); ++i)
    all = Join(all, FrameNumbers(i));
  return Join(all, Held());
}

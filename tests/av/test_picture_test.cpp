/*
 * test_picture_test.cpp - the test picture of --video testsrc, copied from
 * rows computed once, is the picture its definition gives pixel for pixel:
 * eight bars, column c of frame n showing bar ((c + n) mod width) x 8 /
 * width, chroma taken at even columns and rows, and a white square.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "video_source.h"

namespace {

constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                 {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

/* The definition, a pixel at a time. */
void Reference(Picture *p, uint64_t n) {
  const uint32_t w = p->width, h = p->height;
  for (uint32_t row = 0; row < h; ++row)
    for (uint32_t col = 0; col < w; ++col) {
      const uint32_t bar = static_cast<uint32_t>(((col + n) % w) * 8 / w);
      p->y[size_t{row} * w + col] = kBars[bar][0];
      if (row % 2 == 0 && col % 2 == 0) {
        const size_t c = size_t{row / 2} * (w / 2) + col / 2;
        p->cb[c] = kBars[bar][1];
        p->cr[c] = kBars[bar][2];
      }
    }
  const uint32_t side = std::min(w, std::max<uint32_t>(4, h / 6)); // a sixth of the height
  const uint32_t left = static_cast<uint32_t>((n % 25) * (w - side) / 24);
  const uint32_t top = (h - side) / 2;
  for (uint32_t row = top; row < top + side; ++row)
    std::memset(&p->y[size_t{row} * w + left], 235, side);
}

TEST(TestPicture, IsItsDefinitionAtEverySizeAndFrame) {
  const struct {
    uint32_t w, h;
    // The last: a square a sixth of the height would be wider than it.
  } sizes[] = {{16, 16}, {64, 48}, {352, 288}, {1920, 1080}, {18, 4096}};
  const uint64_t frames[] = {0, 1, 2, 3, 24, 25, 26, 351, 352, 353, 1919, 1920, 1921, 90001};
  for (const auto &size : sizes) {
    Picture fast, slow;
    fast.Resize(size.w, size.h);
    slow.Resize(size.w, size.h);
    for (uint64_t n : frames) {
      DrawTestPicture(&fast, n);
      Reference(&slow, n);
      ASSERT_EQ(fast.y, slow.y) << size.w << "x" << size.h << " frame " << n;
      ASSERT_EQ(fast.cb, slow.cb) << size.w << "x" << size.h << " frame " << n;
      ASSERT_EQ(fast.cr, slow.cr) << size.w << "x" << size.h << " frame " << n;
    }
  }
}

TEST(TestPicture, ANewSizeComputesItsRowsAgain) {
  Picture p;
  p.Resize(64, 48);
  DrawTestPicture(&p, 5);
  p.Resize(32, 16);
  DrawTestPicture(&p, 5);
  Picture ref;
  ref.Resize(32, 16);
  Reference(&ref, 5);
  EXPECT_EQ(p.y, ref.y);
  EXPECT_EQ(p.cb, ref.cb);
}

} // namespace

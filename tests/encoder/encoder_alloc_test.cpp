/*
 * encoder_alloc_test.cpp - a speed change costs the encoder no allocation:
 * every psychoacoustic model of the speed scale is set up at the open.
 *
 * The test counts the process's calls of malloc and calloc (glibc); it is
 * built only without sanitizers, which bring their own allocator.
 * libtwolame 0.4.0 itself takes and frees one small bit-stream record in
 * every encode call; that cost is the same with and without speed changes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "extern/encoder.h"

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);

namespace {
std::atomic<long> gAllocations{0};
}

extern "C" void *malloc(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}

namespace {

/* Allocations during 30 encodes, the speed set before each from speeds. */
long AllocationsWhileEncoding(const std::vector<int> &speeds) {
  std::vector<uint8_t> pcm(4608);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<uint8_t>(i * 37);
  uint8_t area[ENCODER_OUTPUT_AREA_BYTES];
  EncoderOutput out{area, 0};
  ENCODER_Init();
  ENCODER_SetSpeed(speeds[0]);
  EncoderParams params{0, "abc", 192, 0, 2};
  EXPECT_EQ(ENCODER_Open(params), 0);
  const long before = gAllocations.load();
  for (int i = 0; i < 30; ++i) {
    ENCODER_SetSpeed(speeds[i % speeds.size()]);
    EXPECT_GT(ENCODER_EncodeFrame(pcm.data(), &out), 0);
  }
  const long used = gAllocations.load() - before;
  ENCODER_Close();
  return used;
}

TEST(EncoderAllocationTest, SpeedChangesDuringAStreamAllocateNothingMore) {
  const long steady = AllocationsWhileEncoding({0});
  EXPECT_LE(steady, 30) << "at most twolame's one record per call";
  EXPECT_EQ(AllocationsWhileEncoding({0, 1, 2, 1}), steady);
  EXPECT_EQ(AllocationsWhileEncoding({2, 0}), steady);
}

} // namespace

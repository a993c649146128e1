/*
 * ring_test.cpp - the completed-header ring: 200 entries at most, first in
 * first out across the wrap, and one producer beside one consumer.
 */
#include <thread>

#include "soundcard/soundcard_fixture.h"

namespace {

// Gives each n from 1 up its own non-null address, n * 64, so Fake(3) is address 192. The tests
// only compare these pointers and never read through them. Fake(0) would be null, which a pop
// returns for an empty ring, so the counts start at 1.
PlatWaveHdr *Fake(uintptr_t n) {
  return reinterpret_cast<PlatWaveHdr *>(n * 64);
}

TEST(HeaderRing, HoldsTwoHundredAndRefusesTheNext) {
  PCMREC_ResetRing();
  EXPECT_EQ(PCMREC_PopHeader(), nullptr);
  for (uintptr_t n = 1; n <= 200; ++n)
    ASSERT_EQ(PCMREC_PushHeader(Fake(n)), 1) << n;
  EXPECT_EQ(PCMREC_PushHeader(Fake(201)), 0);
  for (uintptr_t n = 1; n <= 200; ++n)
    ASSERT_EQ(PCMREC_PopHeader(), Fake(n));
  EXPECT_EQ(PCMREC_PopHeader(), nullptr);
}

TEST(HeaderRing, StaysInOrderAcrossTheWrap) {
  PCMREC_ResetRing();
  uintptr_t pushed = 0;
  uintptr_t popped = 0;
  // Seven at a time, 700 headers pass through a ring that holds 200, so it must reuse its places
  // while never nearly full.
  for (int round = 0; round < 100; ++round) {
    for (int k = 0; k < 7; ++k)
      ASSERT_EQ(PCMREC_PushHeader(Fake(++pushed)), 1);
    for (int k = 0; k < 7; ++k)
      ASSERT_EQ(PCMREC_PopHeader(), Fake(++popped));
  }
  EXPECT_EQ(PCMREC_PopHeader(), nullptr);
}

TEST(HeaderRing, OneProducerAndOneConsumerLoseNothing) {
  PCMREC_ResetRing();
  constexpr uintptr_t kCount = 200000;
  std::thread producer([] {
    // A push that answers 0 stored nothing, so the same n is tried again.
    for (uintptr_t n = 1; n <= kCount; ++n)
      while (PCMREC_PushHeader(Fake(n)) == 0)
        std::this_thread::yield();
  });
  uintptr_t expected = 1;
  while (expected <= kCount) {
    if (PlatWaveHdr *h = PCMREC_PopHeader()) {
      ASSERT_EQ(h, Fake(expected));
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_EQ(PCMREC_PopHeader(), nullptr);
}

} // namespace

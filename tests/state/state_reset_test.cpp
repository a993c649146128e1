/*
 * state_reset_test.cpp - each group's per-capture part comes back whole:
 * its reset stores every field's start value (a field added without one
 * fails here), and the capture's reset runs the reset of every group.
 *
 * How: a part is filled with a byte pattern that no start value has, then
 * reset; its bytes must equal those of a part built fresh over the same
 * pattern (so that padding compares equal too). A field that a reset
 * leaves out keeps the pattern.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "state/capture_state.h"

namespace {

constexpr unsigned char kPattern = 0xA5;

/* A group's part built over the pattern: its start values, with the
 * pattern in any padding. */
template <typename Part> struct Fresh {
  alignas(Part) unsigned char bytes[sizeof(Part)];
  Fresh() {
    std::memset(bytes, kPattern, sizeof bytes);
    new (bytes) Part;
  }
  ~Fresh() { reinterpret_cast<Part *>(bytes)->~Part(); }
};

/* Every byte of the part set to the pattern: every field far from its
 * start value. */
template <typename Part> void Spoil(Part &part) {
  std::memset(static_cast<void *>(&part), kPattern, sizeof(Part));
}

template <typename Part> bool SameBytes(const Part &a, const Part &b) {
  return std::memcmp(static_cast<const void *>(&a), static_cast<const void *>(&b), sizeof(Part)) ==
         0;
}

template <typename Part>::testing::AssertionResult ResetRestores(void (*reset)(Part &)) {
  Fresh<Part> expected;
  Fresh<Part> spoiled;
  Part &part = *reinterpret_cast<Part *>(spoiled.bytes);
  Spoil(part);
  reset(part);
  if (SameBytes(part, *reinterpret_cast<Part *>(expected.bytes)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "a field keeps the pattern: its start value is missing";
}

TEST(StateResetTest, EveryGroupsResetRestoresEveryStartValue) {
  EXPECT_TRUE(ResetRestores<ControlPerCapture>([](ControlPerCapture &p) { p.ResetControl(); }))
      << "control";
  EXPECT_TRUE(ResetRestores<SoundCardPerCapture>([](SoundCardPerCapture &p) {
    p.ResetSoundCard();
  })) << "sound card";
  EXPECT_TRUE(ResetRestores<FramerPerCapture>([](FramerPerCapture &p) { p.ResetFramer(nullptr); }))
      << "framer (no accumulation block)";
  EXPECT_TRUE(ResetRestores<DeliveryPerCapture>([](DeliveryPerCapture &p) { p.ResetDelivery(); }))
      << "delivery";
  EXPECT_TRUE(ResetRestores<DriftPerCapture>([](DriftPerCapture &p) { p.ResetDrift(); }))
      << "drift";
  EXPECT_TRUE(ResetRestores<MonitorPerCapture>([](MonitorPerCapture &p) { p.ResetMonitor(); }))
      << "monitor";
}

TEST(StateResetTest, TheCapturesResetResetsEveryGroupAndEmptiesTheBlock) {
  auto state = std::make_unique<CaptureState>();
  uint8_t block[kAccumBytes];
  state->_pPcmAccum = block;
  Spoil<ControlPerCapture>(*state);
  Spoil<SoundCardPerCapture>(*state);
  Spoil<FramerPerCapture>(*state);
  Spoil<DeliveryPerCapture>(*state);
  Spoil<DriftPerCapture>(*state);
  Spoil<MonitorPerCapture>(*state);
  state->ResetCapture();
  EXPECT_EQ(state->_pAccumWrite, block);
  EXPECT_EQ(state->_iAccumBytes, 0);
  state->_pAccumWrite = nullptr; // compared as the fresh part has it
  const auto same = [&](auto tag) {
    using Part = typename decltype(tag)::type;
    Fresh<Part> fresh;
    return SameBytes<Part>(*state, *reinterpret_cast<Part *>(fresh.bytes));
  };
  EXPECT_TRUE(same(std::type_identity<ControlPerCapture>{})) << "control";
  EXPECT_TRUE(same(std::type_identity<SoundCardPerCapture>{})) << "sound card";
  EXPECT_TRUE(same(std::type_identity<FramerPerCapture>{})) << "framer";
  EXPECT_TRUE(same(std::type_identity<DeliveryPerCapture>{})) << "delivery";
  EXPECT_TRUE(same(std::type_identity<DriftPerCapture>{})) << "drift";
  EXPECT_TRUE(same(std::type_identity<MonitorPerCapture>{})) << "monitor";
}

} // namespace

/*
 * state_reset_test.cpp - each group's per-capture group comes back whole:
 * its reset stores every field's start value (a field added without one
 * fails here), and the capture's reset runs the reset of every group.
 *
 * How (state_groups.h): a group is spoiled with a byte pattern that no start
 * value has, then reset; it must then hold the bytes of a fresh group. A
 * field that a reset leaves out keeps the pattern.
 */
#include <gtest/gtest.h>

#include <memory>

#include "state/capture_state.h"
#include "state/state_groups.h"

namespace {

using state_groups::HoldsStartValues;
using state_groups::Spoil;

template <typename Group, typename Reset> bool ResetRestores(Reset reset) {
  auto group = std::make_unique<Group>();
  Spoil(*group);
  reset(*group);
  return HoldsStartValues(*group);
}

TEST(StateResetTest, EveryGroupsResetRestoresEveryStartValue) {
  EXPECT_TRUE(ResetRestores<ControlPerCapture>([](auto &p) { p.ResetControl(); })) << "control";
  EXPECT_TRUE(ResetRestores<SoundCardPerCapture>([](auto &p) { p.ResetSoundCard(); }))
      << "sound card";
  EXPECT_TRUE(ResetRestores<FramerPerCapture>([](auto &p) { p.ResetFramer(nullptr); }))
      << "framer (no accumulation block)";
  EXPECT_TRUE(ResetRestores<DeliveryPerCapture>([](auto &p) { p.ResetDelivery(); })) << "delivery";
  EXPECT_TRUE(ResetRestores<DriftPerCapture>([](auto &p) { p.ResetDrift(); })) << "drift";
  EXPECT_TRUE(ResetRestores<MonitorPerCapture>([](auto &p) { p.ResetMonitor(); })) << "monitor";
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
  state->_pAccumWrite = nullptr; // compared as a fresh group has it
  EXPECT_TRUE(HoldsStartValues<ControlPerCapture>(*state)) << "control";
  EXPECT_TRUE(HoldsStartValues<SoundCardPerCapture>(*state)) << "sound card";
  EXPECT_TRUE(HoldsStartValues<FramerPerCapture>(*state)) << "framer";
  EXPECT_TRUE(HoldsStartValues<DeliveryPerCapture>(*state)) << "delivery";
  EXPECT_TRUE(HoldsStartValues<DriftPerCapture>(*state)) << "drift";
  EXPECT_TRUE(HoldsStartValues<MonitorPerCapture>(*state)) << "monitor";
}

} // namespace

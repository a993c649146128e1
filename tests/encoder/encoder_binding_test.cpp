/*
 * encoder_binding_test.cpp - the open sequence over the fake encoder:
 * init, the current speed, the open record, the output area.
 */
#include <gtest/gtest.h>

#include "fakes/fake_calls.h"
#include "pipeline/encoder_binding.h"
#include "state/capture_state.h"

namespace {

TEST(OpenEncoderTest, InitsSetsTheSpeedOpensAndPointsTheOutputAtTheArea) {
  fakes::Reset();
  gState._iSpeed = 3;
  gState._encOut.pEncOut = nullptr;
  gState._encOut.iEncOutSize = 418;

  EXPECT_TRUE(OpenEncoder(192, 0x12345678u));

  EXPECT_EQ(fakes::Ops(),
            (std::vector<std::string>{"ENCODER_Init", "ENCODER_SetSpeed", "ENCODER_Open"}));
  EXPECT_EQ(fakes::CallsOf("ENCODER_SetSpeed")[0].args, (std::vector<int64_t>{3}));
  // 0, "abc", the bit rate, the parameter unchanged, 2
  EXPECT_EQ(fakes::CallsOf("ENCODER_Open")[0].args,
            (std::vector<int64_t>{0, 1, 192, 0x12345678, 2}));
  EXPECT_EQ(gState._encOut.pEncOut, gState._abyEncOutArea);
  EXPECT_EQ(gState._encOut.iEncOutSize, 0);
}

TEST(OpenEncoderTest, HandsTheSpeedOfTheMomentToEveryOpen) {
  fakes::Reset();
  gState._iSpeed = -2;
  OpenEncoder(128, 0);
  gState._iSpeed = 9;
  OpenEncoder(384, 1);
  const auto speeds = fakes::CallsOf("ENCODER_SetSpeed");
  ASSERT_EQ(speeds.size(), 2u);
  EXPECT_EQ(speeds[0].args[0], -2);
  EXPECT_EQ(speeds[1].args[0], 9);
  EXPECT_EQ(fakes::CallsOf("ENCODER_Open")[1].args[2], 384);
}

/* An open the encoder refuses is reported, and closed again so that
 * every open has its close. */
TEST(OpenEncoderTest, ARefusedOpenIsReportedAndClosedAgain) {
  fakes::Reset();
  fakes::Script("ENCODER_Open", {-1});
  EXPECT_FALSE(OpenEncoder(999, 0));
  EXPECT_EQ(fakes::Ops(), (std::vector<std::string>{"ENCODER_Init", "ENCODER_SetSpeed",
                                                    "ENCODER_Open", "ENCODER_Close"}));
  EXPECT_TRUE(OpenEncoder(128, 0));
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), 1u);
}

} // namespace

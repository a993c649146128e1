/*
 * lean_encoder_test.cpp - the lean encoder of the simulated captures (and
 * of the host's --encoder null): at every bit rate its frames are valid
 * MPEG-1 Layer II frames that a real decoder (libmpg123) takes as that many
 * frames of silence, and a rate it does not have gives no frames.
 */
#include <gtest/gtest.h>

#include <vector>

#include "encoder/mp2_check.h"
#include "lean_encoder.h"

namespace {

constexpr int kFrames = 40;

struct RateCase {
  int32_t bitRate;
  int channels; // the encoder library's channel count at that rate
};

class LeanEncoderRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(LeanEncoderRate, FramesDecodeAsSilenceOfTheirLength) {
  const RateCase c = GetParam();
  ASSERT_EQ(LeanEncoderOpen(c.bitRate), 0);
  const std::vector<uint8_t> pcm = mp2::Tone(mp2::kFrameSamples);
  std::vector<uint8_t> stream;
  uint8_t area[ENCODER_OUTPUT_AREA_BYTES];
  for (int k = 0; k < kFrames; ++k) {
    EncoderOutput out{area, -1};
    LeanEncoderEncode(pcm.data(), &out);
    ASSERT_GT(out.iEncOutSize, 0);
    const mp2::FrameHeader h = mp2::ParseHeader(area);
    ASSERT_TRUE(h.valid);
    EXPECT_EQ(h.bitRate, c.bitRate);
    EXPECT_EQ(h.sampleRate, 44100);
    EXPECT_EQ(h.bytes, out.iEncOutSize) << "the header's length is the frame's";
    EXPECT_EQ(h.mode == 3 ? 1 : 2, c.channels);
    stream.insert(stream.end(), area, area + out.iEncOutSize);
  }
  const mp2::Decoded d = mp2::Decode(stream);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.rate, 44100);
  EXPECT_EQ(d.channels, c.channels);
  EXPECT_EQ(d.SampleFrames(), static_cast<size_t>(kFrames * mp2::kFrameSamples));
  for (int16_t v : d.pcm)
    ASSERT_EQ(v, 0) << "silence";
  LeanEncoderOpen(128);
}

INSTANTIATE_TEST_SUITE_P(Rates, LeanEncoderRate,
                         ::testing::Values(RateCase{32, 1}, RateCase{64, 2}, RateCase{80, 1},
                                           RateCase{128, 2}, RateCase{192, 2}, RateCase{384, 2}),
                         [](const auto &info) { return std::to_string(info.param.bitRate); });

TEST(LeanEncoderTest, ARateLayerTwoLacksGivesNoFrames) {
  EXPECT_EQ(LeanEncoderOpen(100), 1);
  uint8_t area[ENCODER_OUTPUT_AREA_BYTES];
  EncoderOutput out{area, -1};
  const std::vector<uint8_t> pcm = mp2::Tone(mp2::kFrameSamples);
  LeanEncoderEncode(pcm.data(), &out);
  EXPECT_EQ(out.iEncOutSize, 0);
  LeanEncoderOpen(128);
}

TEST(LeanEncoderTest, EveryFrameAt128KbitIs418Bytes) {
  ASSERT_EQ(LeanEncoderOpen(128), 0);
  uint8_t area[ENCODER_OUTPUT_AREA_BYTES];
  const std::vector<uint8_t> pcm = mp2::Tone(mp2::kFrameSamples);
  for (int k = 0; k < 100; ++k) {
    EncoderOutput out{area, -1};
    LeanEncoderEncode(pcm.data(), &out);
    ASSERT_EQ(out.iEncOutSize, 418) << "frame " << k;
  }
}

} // namespace

/*
 * framer_stream_test.cpp - PCM framed from chunks and encoded by the real
 * encoder library decodes (libmpg123) to the input tone.
 */
#include "encoder/mp2_check.h"
#include "extern/encoder.h"
#include "framer_fixture.h"
#include "support/case_name.h"

namespace {

class FramerStreamTest : public FramerTest, public ::testing::WithParamInterface<int> {};

TEST_P(FramerStreamTest, ChunksFramedAndEncodedDecodeToTheTone) {
  const int chunkBytes = GetParam();
  constexpr int kFrames = 39;
  EncoderParams params{0, "abc", 192, 0, 2};
  ENCODER_Init();
  ENCODER_SetSpeed(0);
  ASSERT_EQ(ENCODER_Open(params), 0);
  sink::encode = true;

  const std::vector<uint8_t> tone = mp2::Tone(kFrames * mp2::kFrameSamples);
  for (size_t at = 0; at < tone.size(); at += static_cast<size_t>(chunkBytes))
    AddPcmChunk(tone.data() + at, chunkBytes);
  ENCODER_Close();

  ASSERT_EQ(sink::frames.size(), size_t{kFrames});
  const mp2::Decoded decoded = mp2::Decode(sink::encoded);
  ASSERT_TRUE(decoded.ok);
  ASSERT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.SampleFrames(), size_t{kFrames} * mp2::kFrameSamples);
  const int to = kFrames * mp2::kFrameSamples - mp2::kCodecDelay;
  // Speed 0 reaches 40 dB here; a stream one sample late scores 17 dB.
  EXPECT_GE(mp2::SnrDb(decoded, 0, mp2::ToneAt, 0, to), 30.0);
  EXPECT_GE(mp2::SnrDb(decoded, 1, mp2::ToneAt, 0, to), 30.0);
}

// The chunk sizes of the drift control, in bytes.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, FramerStreamTest, ::testing::Values(384, 192, 144, 96),
                         PrintedCaseName());

} // namespace

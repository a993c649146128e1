/*
 * mute_frames_test.cpp - the silent-frame files that the build puts beside
 * every host executable: one Layer II frame each, of the table's length,
 * that decodes to digital silence and fits into an encoded stream.
 */
#include "support/executable_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "encoder/mp2_check.h"
#include "extern/encoder.h"

namespace {

// Checks the silent-frame file of each bit rate in three ways: its header against the table, its
// decoded samples alone, and its fit between frames from the running encoder. Each test reads the
// file afresh and first asserts its size, so a missing file, which reads as empty, ends the test
// before its bytes are used.
struct MuteRow {
  int bitRate;
  int bytes;
  int channels = 2; // 1: the single-channel rates, as the encoder writes them
};

// Each length is 144000 * rate / 44100 rounded to the nearest byte. 128 kbit/s gives 417.96, so
// 418 with the padding bit set; 32 kbit/s gives 104.49, so 104 without it.
const MuteRow kMuteTable[] = {{32, 104, 1}, {48, 157, 1}, {56, 183, 1}, {64, 209},  {80, 261, 1},
                              {96, 313},    {112, 366},   {128, 418},   {160, 522}, {192, 627},
                              {224, 731},   {256, 836},   {320, 1045},  {384, 1254}};

std::vector<uint8_t> ReadMuteFile(int bitRate) {
  char name[32];
  // The rate is padded to three digits, so 32 gives /mute032.mp2; the slash joins it to the
  // directory.
  std::snprintf(name, sizeof name, "/mute%03d.mp2", bitRate);
  std::vector<uint8_t> bytes;
  FILE *f = std::fopen((ExecutableDir() + name).c_str(), "rb");
  if (f == nullptr)
    return bytes;
  // An int, so that a 0xFF byte, with which every frame starts, stays distinct from EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF)
    bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

class MuteFrameTest : public ::testing::TestWithParam<MuteRow> {};

TEST_P(MuteFrameTest, IsOneFrameOfTheTablesLength) {
  const MuteRow row = GetParam();
  const std::vector<uint8_t> frame = ReadMuteFile(row.bitRate);
  ASSERT_EQ(frame.size(), size_t(row.bytes)) << "mute" << row.bitRate << ".mp2 beside the test";
  const mp2::FrameHeader h = mp2::ParseHeader(frame.data());
  ASSERT_TRUE(h.valid);
  EXPECT_EQ(h.bitRate, row.bitRate);
  EXPECT_EQ(h.sampleRate, 44100);
  EXPECT_EQ(h.bytes, row.bytes) << "the header's own length, padding bit included";
  EXPECT_EQ(h.mode, row.channels == 1 ? 3 : 0) << "stereo, or a single channel";
}

TEST_P(MuteFrameTest, DecodesToDigitalSilence) {
  const MuteRow row = GetParam();
  const std::vector<uint8_t> frame = ReadMuteFile(row.bitRate);
  ASSERT_EQ(frame.size(), size_t(row.bytes));
  // A decoder wants the next frame's header: four copies in a row.
  std::vector<uint8_t> stream;
  for (int i = 0; i < 4; ++i)
    stream.insert(stream.end(), frame.begin(), frame.end());
  const mp2::Decoded decoded = mp2::Decode(stream);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.channels, row.channels);
  // All four copies must come out, the last one included, although no header follows it.
  EXPECT_EQ(decoded.SampleFrames(), size_t{4} * mp2::kFrameSamples);
  EXPECT_TRUE(
      std::all_of(decoded.pcm.begin(), decoded.pcm.end(), [](int16_t v) { return v == 0; }));
}

TEST_P(MuteFrameTest, FitsIntoAStreamOfEncodedFrames) {
  const MuteRow row = GetParam();
  const std::vector<uint8_t> frame = ReadMuteFile(row.bitRate);
  ASSERT_EQ(frame.size(), size_t(row.bytes));
  // Two channels are requested even at the single-channel rates; the encoder itself turns to mono
  // there, and the file has to match.
  EncoderParams params{0, "abc", row.bitRate, 0, 2};
  ENCODER_Init();
  ASSERT_EQ(ENCODER_Open(params), 0);
  uint8_t area[ENCODER_OUTPUT_AREA_BYTES];
  EncoderOutput out{area, 0};
  const std::vector<uint8_t> tone = mp2::Tone(4 * mp2::kFrameSamples);
  // silent, two encoded, silent, two encoded
  std::vector<uint8_t> stream;
  for (int i = 0; i < 4; ++i) {
    // True for i = 0 and 2, so two silent frames join the four encoded ones, which makes the six
    // frames expected below.
    if (i % 2 == 0)
      stream.insert(stream.end(), frame.begin(), frame.end());
    // The encoder gets the tone without gaps and never sees the silent frames; they exist in the
    // stream only.
    ENCODER_EncodeFrame(tone.data() + size_t{mp2::kFrameBytes} * i, &out);
    stream.insert(stream.end(), area, area + out.iEncOutSize);
  }
  ENCODER_Close();
  const mp2::Decoded decoded = mp2::Decode(stream);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.channels, row.channels) << "the encoder's frames and the silent ones agree";
  EXPECT_EQ(decoded.SampleFrames(), size_t{6} * mp2::kFrameSamples);
}

INSTANTIATE_TEST_SUITE_P(MuteFrameTable, MuteFrameTest, ::testing::ValuesIn(kMuteTable),
                         [](const auto &info) {
                           return "kbps" + std::to_string(info.param.bitRate);
                         });

} // namespace

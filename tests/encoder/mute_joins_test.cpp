/*
 * mute_joins_test.cpp - silent frames between encoded frames of every flag
 * combination (plain stereo, joint stereo, CRC, both): the mixed stream
 * decodes without an error, frame for frame, and without a click where a
 * silent frame meets an encoded one.
 *
 * The stream is laid out as a capture lays it out: the encoder sees only
 * its own frames, one after the other, and the silent frames go in between
 * (the start-up run, lost time). ffmpeg (-v error) and libmpg123 judge it.
 * A click is a sample beyond the signal's own range, or a step between
 * two neighbouring samples larger than the signal's steepest one; with
 * digital silence encoded, every decoded sample is 0.
 */
#include "support/executable_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "encoder/mp2_check.h"
#include "encoder_settings.h"
#include "extern/encoder.h"

namespace {

/* S: a silent frame, E: the next encoded frame. */
constexpr char kLayout[] = "SSEEESEESSSEEEESEEEE";
constexpr int kLayoutFrames = sizeof kLayout - 1;

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF)
    bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

struct FfmpegResult {
  bool ran = false;
  std::string errors;       // what ffmpeg -v error printed
  std::vector<int16_t> pcm; // interleaved stereo
};

FfmpegResult DecodeWithFfmpeg(const std::vector<uint8_t> &stream) {
  const std::string base = "/tmp/quindel-mute-joins-" + std::to_string(getpid());
  const std::string in = base + ".mp2", pcm = base + ".raw", err = base + ".txt";
  FfmpegResult r;
  FILE *f = std::fopen(in.c_str(), "wb");
  if (f == nullptr)
    return r;
  std::fwrite(stream.data(), 1, stream.size(), f);
  std::fclose(f);
  const std::string command = "ffmpeg -nostdin -v error -y -f mp3 -i '" + in +
                              "' -f s16le -ac 2 -c:a pcm_s16le '" + pcm + "' 2> '" + err + "'";
  r.ran = std::system(command.c_str()) == 0;
  const std::vector<uint8_t> bytes = ReadFile(pcm);
  r.pcm.resize(bytes.size() / 2);
  for (size_t i = 0; i < r.pcm.size(); ++i)
    r.pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  const std::vector<uint8_t> text = ReadFile(err);
  r.errors.assign(text.begin(), text.end());
  std::remove(in.c_str());
  std::remove(pcm.c_str());
  std::remove(err.c_str());
  return r;
}

struct JoinCase {
  int bitRate;
  uint32_t flags;
  bool tone; // else digital silence is encoded
};

std::string CaseName(const JoinCase &c) {
  std::string name = "kbps" + std::to_string(c.bitRate);
  if (c.flags == 0)
    name += "Plain";
  if (c.flags & ENCODER_PARAM_JOINT_STEREO)
    name += "Joint";
  if (c.flags & ENCODER_PARAM_CRC)
    name += "Crc";
  return name + (c.tone ? "Tone" : "Silence");
}

void PrintTo(const JoinCase &c, std::ostream *os) {
  *os << CaseName(c);
}

class MuteJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(MuteJoinTest, MixedStreamDecodesWithoutErrorOrClick) {
  const JoinCase c = GetParam();
  char name[32];
  std::snprintf(name, sizeof name, "/mute%03d.mp2", c.bitRate);
  const std::vector<uint8_t> mute = ReadFile(ExecutableDir() + name);
  ASSERT_FALSE(mute.empty()) << name << " beside the test";

  const int encodedFrames = static_cast<int>(std::count(kLayout, kLayout + kLayoutFrames, 'E'));
  const std::vector<uint8_t> pcm =
      c.tone ? mp2::Tone(encodedFrames * mp2::kFrameSamples)
             : std::vector<uint8_t>(size_t{mp2::kFrameBytes} * encodedFrames, 0);
  ENCODER_Init();
  ENCODER_SetSpeed(kEncoderBestSpeed);
  ASSERT_EQ(ENCODER_Open(EncoderParams{0, "abc", c.bitRate, c.flags, 2}), 0);
  uint8_t area[ENCODER_OUTPUT_AREA_BYTES];
  EncoderOutput out{area, 0};
  std::vector<uint8_t> stream;
  int encoded = 0;
  for (int i = 0; i < kLayoutFrames; ++i) {
    if (kLayout[i] == 'S') {
      stream.insert(stream.end(), mute.begin(), mute.end());
      continue;
    }
    ENCODER_EncodeFrame(pcm.data() + size_t{mp2::kFrameBytes} * encoded++, &out);
    ASSERT_GT(out.iEncOutSize, 0);
    EXPECT_EQ(mp2::ParseHeader(area).crc, (c.flags & ENCODER_PARAM_CRC) != 0);
    stream.insert(stream.end(), area, area + out.iEncOutSize);
  }
  ENCODER_Close();

  const FfmpegResult ff = DecodeWithFfmpeg(stream);
  ASSERT_TRUE(ff.ran);
  EXPECT_EQ(ff.errors, "") << "ffmpeg -v error";
  const size_t samples = size_t{kLayoutFrames} * mp2::kFrameSamples;
  ASSERT_EQ(ff.pcm.size(), 2 * samples) << "every frame decoded, none dropped";
  const mp2::Decoded mpg = mp2::Decode(stream);
  ASSERT_TRUE(mpg.ok) << "libmpg123";
  EXPECT_EQ(mpg.SampleFrames(), samples);

  // The tone's range and its steepest step between neighbouring samples.
  const double amplitude = 0.3 * 32767.0;
  const double steepest = amplitude * 2.0 * M_PI * 1000.0 / 44100.0;
  for (int i = 1; i < kLayoutFrames; ++i) {
    if (kLayout[i] == kLayout[i - 1])
      continue;
    const long join = long{i} * mp2::kFrameSamples;
    for (long n = join - mp2::kFrameSamples; n < join + mp2::kFrameSamples; ++n)
      for (int ch = 0; ch < 2; ++ch) {
        const int value = ff.pcm[2 * n + ch], next = ff.pcm[2 * (n + 1) + ch];
        if (!c.tone) {
          ASSERT_EQ(value, 0) << "join before frame " << i << ", sample " << n;
          continue;
        }
        ASSERT_LE(std::abs(value), 1.25 * amplitude) << "join before frame " << i << ", " << n;
        ASSERT_LE(std::abs(next - value), 1.5 * steepest)
            << "join before frame " << i << ", sample " << n << ", channel " << ch;
      }
  }
  // A silent frame's output is digital silence once the synthesis filter
  // bank's memory (16 of its 32-sample slots) has run out.
  for (int i = 0; i < kLayoutFrames; ++i) {
    if (kLayout[i] != 'S')
      continue;
    const long from = long{i} * mp2::kFrameSamples + 16 * 32, to = long{i + 1} * mp2::kFrameSamples;
    for (long n = from; n < to; ++n)
      ASSERT_TRUE(ff.pcm[2 * n] == 0 && ff.pcm[2 * n + 1] == 0)
          << "silent frame " << i << ", " << n;
  }
}

std::vector<JoinCase> AllCases() {
  std::vector<JoinCase> cases;
  for (int rate : {64, 128, 384})
    for (uint32_t flags : {0u, uint32_t{ENCODER_PARAM_JOINT_STEREO}, uint32_t{ENCODER_PARAM_CRC},
                           uint32_t{ENCODER_PARAM_JOINT_STEREO | ENCODER_PARAM_CRC}})
      for (bool tone : {true, false})
        cases.push_back({rate, flags, tone});
  // The single-channel rates: mono frames, encoded and silent alike.
  for (int rate : {32, 48, 56, 80})
    for (uint32_t flags : {0u, uint32_t{ENCODER_PARAM_CRC}})
      for (bool tone : {true, false})
        cases.push_back({rate, flags, tone});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFlagCombination, MuteJoinTest, ::testing::ValuesIn(AllCases()),
                         [](const auto &info) { return CaseName(info.param); });

} // namespace

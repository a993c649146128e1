/*
 * speed_scale_test.cpp - the order of the encoder's speed scale on a pure
 * tone: speed 0 keeps the tone at least as clean as the twolame command at
 * its defaults, and each higher speed costs less CPU than the one below.
 * The figures themselves (every model, signal and rate) come from the
 * quality benchmark (make quality); this only guards the order.
 */
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "encoder/mp2_check.h"
#include "encoder_settings.h"
#include "extern/encoder.h"

namespace {

constexpr int kFrames = 115; // about 3 s

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

/* The library's stream of pcm at speed; *cpu gets the encoding's CPU time. */
std::vector<uint8_t> EncodeAtSpeed(const std::vector<uint8_t> &pcm, int32_t speed, double *cpu) {
  ENCODER_Init();
  ENCODER_SetSpeed(speed);
  EXPECT_EQ(ENCODER_Open(EncoderParams{0, "abc", 128, 0, 2}), 0);
  uint8_t area[ENCODER_OUTPUT_AREA_BYTES];
  EncoderOutput out{area, 0};
  std::vector<uint8_t> stream;
  const double start = ThreadCpuSeconds();
  for (size_t at = 0; at + mp2::kFrameBytes <= pcm.size(); at += mp2::kFrameBytes) {
    ENCODER_EncodeFrame(pcm.data() + at, &out);
    stream.insert(stream.end(), area, area + out.iEncOutSize);
  }
  *cpu = ThreadCpuSeconds() - start;
  ENCODER_Close();
  return stream;
}

/* The twolame command at its defaults (but the bit rate) on the same PCM. */
std::vector<uint8_t> EncodeWithTwolameCommand(const std::vector<uint8_t> &pcm) {
  const std::string base = "/tmp/quindel-speed-scale-" + std::to_string(getpid());
  const std::string in = base + ".raw", out = base + ".mp2";
  FILE *f = std::fopen(in.c_str(), "wb");
  std::vector<uint8_t> stream;
  if (f == nullptr)
    return stream;
  std::fwrite(pcm.data(), 1, pcm.size(), f);
  std::fclose(f);
  const std::string command = "twolame --quiet -r -s 44100 -N 2 -b 128 '" + in + "' '" + out + "'";
  if (std::system(command.c_str()) == 0 && (f = std::fopen(out.c_str(), "rb")) != nullptr) {
    int c;
    while ((c = std::fgetc(f)) != EOF)
      stream.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return stream;
}

/* The worse channel's SNR of the decoded tone, in time (the codec delay). */
double ToneSnrDb(const std::vector<uint8_t> &stream) {
  const mp2::Decoded decoded = mp2::Decode(stream);
  EXPECT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.channels, 2);
  const int from = mp2::kFrameSamples, to = (kFrames - 2) * mp2::kFrameSamples;
  return std::min(mp2::SnrDb(decoded, 0, mp2::ToneAt, from, to),
                  mp2::SnrDb(decoded, 1, mp2::ToneAt, from, to));
}

TEST(EncoderSpeedScaleTest, SpeedZeroIsAtLeastTheTwolameDefaultAndHigherSpeedsCostLess) {
  const std::vector<uint8_t> tone = mp2::Tone(kFrames * mp2::kFrameSamples);

  // Quality: speed 0 against what every user of the twolame command gets.
  double cpu = 0;
  const double best = ToneSnrDb(EncodeAtSpeed(tone, kEncoderBestSpeed, &cpu));
  const std::vector<uint8_t> reference = EncodeWithTwolameCommand(tone);
  ASSERT_FALSE(reference.empty()) << "the twolame command ran";
  const double command = ToneSnrDb(reference);
  EXPECT_GE(best, command - 0.5) << "speed 0 against the twolame command's default";
  // Model 4, speed 0 before the scale was measured, reached about 31 dB.
  EXPECT_GE(best, 60.0);

  // Cost: the rounds alternate the speeds; each speed keeps its cheapest
  // round, the one least disturbed by the machine's other work.
  std::vector<double> cheapest(kEncoderFastestSpeed + 1, 1e9);
  for (int round = 0; round < 5; ++round)
    for (int32_t speed = kEncoderBestSpeed; speed <= kEncoderFastestSpeed; ++speed) {
      EncodeAtSpeed(tone, speed, &cpu);
      cheapest[speed] = std::min(cheapest[speed], cpu);
    }
  for (int32_t speed = kEncoderBestSpeed + 1; speed <= kEncoderFastestSpeed; ++speed)
    EXPECT_LT(cheapest[speed], 0.85 * cheapest[speed - 1])
        << "speed " << speed << ": " << cheapest[speed] << " s against " << cheapest[speed - 1]
        << " s";
}

} // namespace

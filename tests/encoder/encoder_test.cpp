/*
 * encoder_test.cpp - the encoder library's five operations, judged by a
 * real decoder: every frame in is exactly one Layer II frame out, at every
 * bit rate, speed and flag; bad use yields no bytes and no crash.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "encoder/mp2_check.h"
#include "encoder_settings.h"
#include "extern/encoder.h"
#include "support/case_name.h"

namespace {

// Feeds a two-channel tone through the encoder one frame per call and judges the bytes in two
// ways: by walking the Layer II headers, and by decoding the stream and measuring its
// signal-to-noise ratio. The fixture initialises the encoder at speed 0 and closes it after each
// test; the tests open it themselves with the record they need. One output area is reused by the
// encode calls, so its bytes are copied out before the next call. The parameterized suites add a
// bit rate, a speed, a flag set or an unsupported record to the same fixture.
constexpr int kFrames = 39; // one second of audio and a little more
const int kAllRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

EncoderParams Params(int32_t bitRate, uint32_t flags = 0, uint32_t channels = 2) {
  EncoderParams p{};
  p.dwZero = 0;
  p.pszName = "abc";
  p.iBitRate = bitRate;
  p.dwEncoderParam = flags;
  p.dwTwo = channels;
  return p;
}

// What a mono stream should hold: the mean of both input channels, which is 0.75 of the left one
// because the right carries half of it. The channel argument is unused but needed to match the
// function pointer that SnrDb takes.
double MonoAt(int, int i) {
  return (mp2::ToneAt(0, i) + mp2::ToneAt(1, i)) / 2;
}

class EncoderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ENCODER_Init();
    ENCODER_SetSpeed(0);
    out_.pEncOut = area_;
    // Neither a frame length nor the 0 of a failed call, so a later 0 proves that the encoder
    // wrote the field.
    out_.iEncOutSize = -1;
  }
  // Also runs after tests that closed the encoder themselves or whose last open failed, so it
  // relies on a repeated close being allowed.
  void TearDown() override { ENCODER_Close(); }

  /* Encodes every frame of pcm, one call each; sizes gets each call's count. */
  std::vector<uint8_t> EncodeAll(const std::vector<uint8_t> &pcm,
                                 std::vector<int> *sizes = nullptr) {
    std::vector<uint8_t> stream;
    // A tail shorter than a frame is dropped. The fixture's tone divides evenly: 39 * 4608 =
    // 179712 bytes, so 39 calls.
    for (size_t at = 0; at + mp2::kFrameBytes <= pcm.size(); at += mp2::kFrameBytes) {
      const int32_t result = ENCODER_EncodeFrame(pcm.data() + at, &out_);
      // Also catches a failed encode, which returns -1 but sets the size to 0.
      EXPECT_EQ(result, out_.iEncOutSize);
      if (sizes)
        sizes->push_back(out_.iEncOutSize);
      if (out_.iEncOutSize > 0)
        stream.insert(stream.end(), area_, area_ + out_.iEncOutSize);
    }
    return stream;
  }

  /* The tone kept in every decoded channel, in time: the codec delay after
   * the input. The threshold sits below what every speed and bit rate
   * reaches here (31 dB and more) and above what a stream one sample late
   * (17 dB) or one frame late (2 dB) scores. */
  void ExpectTone(const std::vector<uint8_t> &stream, int channels, double minSnrDb) {
    const mp2::Decoded decoded = mp2::Decode(stream);
    // A fatal assertion leaves only this helper, and the calling test goes on. Both checks must
    // come before SnrDb, which uses the channel count to index the samples.
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.channels, channels);
    EXPECT_EQ(decoded.rate, 44100);
    EXPECT_EQ(decoded.SampleFrames(), size_t{kFrames} * mp2::kFrameSamples);
    // The last 481 input samples would come out after the end of the decoded stream. With 39
    // frames, to is 44928 - 481 = 44447, and input sample 44446 lands on the last decoded one,
    // 44927.
    const int to = kFrames * mp2::kFrameSamples - mp2::kCodecDelay;
    if (channels == 1) {
      EXPECT_GE(mp2::SnrDb(decoded, 0, MonoAt, 0, to), minSnrDb);
    } else {
      EXPECT_GE(mp2::SnrDb(decoded, 0, mp2::ToneAt, 0, to), minSnrDb) << "left";
      EXPECT_GE(mp2::SnrDb(decoded, 1, mp2::ToneAt, 0, to), minSnrDb) << "right";
    }
  }

  uint8_t area_[ENCODER_OUTPUT_AREA_BYTES];
  EncoderOutput out_{};
  const std::vector<uint8_t> tone_ = mp2::Tone(kFrames * mp2::kFrameSamples);
};

/* ---- one frame in, one frame out, at every bit rate ---- */

class EncoderBitRateTest : public EncoderTest, public ::testing::WithParamInterface<int> {};

TEST_P(EncoderBitRateTest, EveryFrameBecomesOneFrameAndTheStreamKeepsTheTone) {
  const int rate = GetParam();
  ASSERT_EQ(ENCODER_Open(Params(rate)), 0);
  std::vector<int> sizes;
  const std::vector<uint8_t> stream = EncodeAll(tone_, &sizes);

  // A frame holds 1152 samples, so its length is 1152 / 8 * 1000 * rate / 44100 bytes. At 128
  // kbit/s that is 417.96: the division gives 417, and a padded frame has 418.
  const int whole = 144000 * rate / 44100;
  size_t at = 0;
  for (int i = 0; i < kFrames; ++i) {
    // ParseHeader reads four bytes without knowing where the stream ends.
    ASSERT_LE(at + 4, stream.size());
    const mp2::FrameHeader h = mp2::ParseHeader(stream.data() + at);
    ASSERT_TRUE(h.valid) << "frame " << i;
    EXPECT_EQ(h.bitRate, rate);
    EXPECT_EQ(h.sampleRate, 44100);
    EXPECT_FALSE(h.crc);
    // Ties every frame to the first one's mode, so the mode check after the loop needs to look at
    // the first frame only.
    EXPECT_EQ(h.mode, mp2::ParseHeader(stream.data()).mode);
    EXPECT_EQ(h.bytes, sizes[i]) << "frame " << i << ": one call, exactly one frame";
    EXPECT_TRUE(sizes[i] == whole || sizes[i] == whole + 1) << sizes[i];
    at += static_cast<size_t>(sizes[i]);
  }
  EXPECT_EQ(at, stream.size());
  // Padding keeps the average exact: within a padding byte at either end.
  const double exact = kFrames * 144000.0 * rate / 44100.0;
  EXPECT_NEAR(static_cast<double>(stream.size()), exact, 2.0);

  // Layer II allows these four rates for a single channel only. The open record still asks for two
  // channels, so the encoder has to mix them down, and ExpectTone then compares with MonoAt.
  const bool mono = rate == 32 || rate == 48 || rate == 56 || rate == 80;
  EXPECT_EQ(mp2::ParseHeader(stream.data()).mode, mono ? 3 : 0);
  ExpectTone(stream, mono ? 1 : 2, 25.0);
}

INSTANTIATE_TEST_SUITE_P(AllLayerTwoRates, EncoderBitRateTest, ::testing::ValuesIn(kAllRates),
                         [](const auto &info) { return std::to_string(info.param) + "kbps"; });

TEST_F(EncoderTest, PaddingMakesTheAverageBitRateExactOverAMinute) {
  ASSERT_EQ(ENCODER_Open(Params(128)), 0);
  const std::vector<uint8_t> silence(mp2::kFrameBytes, 0);
  const int frames = 2297; // 60 s
  long total = 0;
  for (int i = 0; i < frames; ++i) {
    ENCODER_EncodeFrame(silence.data(), &out_);
    total += out_.iEncOutSize;
  }
  // The tolerance does not grow with the frame count. At 417.96 bytes a frame, a stream that never
  // padded would be about 2203 bytes short after 2297 frames.
  EXPECT_NEAR(static_cast<double>(total), frames * 144000.0 * 128 / 44100.0, 2.0);
}

/* ---- speed ---- */

class EncoderSpeedTest : public EncoderTest, public ::testing::WithParamInterface<int> {};

TEST_P(EncoderSpeedTest, EverySpeedKeepsTheTone) {
  ENCODER_SetSpeed(GetParam());
  ASSERT_EQ(ENCODER_Open(Params(128)), 0);
  ExpectTone(EncodeAll(tone_), 2, 25.0);
}

// The values beyond both ends of the scale must still open and give a stream that keeps the tone.
INSTANTIATE_TEST_SUITE_P(BelowInAndAboveTheScale, EncoderSpeedTest,
                         ::testing::Values(-7, 0, 1, 2, 3, 50), [](const auto &info) {
                           return CaseName("speed " + std::to_string(info.param));
                         });

TEST_F(EncoderTest, SpeedChoosesTheEncodingAtTheNextFrame) {
  auto encode = [&](int speedBefore, int speedAfterFirst) {
    ENCODER_SetSpeed(speedBefore);
    // The three runs follow each other without a close, so each open also replaces the encoder of
    // the run before.
    EXPECT_EQ(ENCODER_Open(Params(192)), 0);
    std::vector<uint8_t> stream;
    for (int i = 0; i < kFrames; ++i) {
      ENCODER_EncodeFrame(tone_.data() + size_t{mp2::kFrameBytes} * i, &out_);
      stream.insert(stream.end(), area_, area_ + out_.iEncOutSize);
      // Set after frame 0 has been encoded, so frame 1 is the first that can show the new speed.
      if (i == 0)
        ENCODER_SetSpeed(speedAfterFirst);
    }
    return stream;
  };
  const std::vector<uint8_t> best = encode(0, 0);
  const std::vector<uint8_t> fastest = encode(2, 2);
  const std::vector<uint8_t> switched = encode(0, 2);
  EXPECT_NE(best, fastest) << "the speed value must change the encoding";
  // The first frame is encoded at speed 0, every later one at the fastest
  // speed (2 counts as 1).
  const int first = mp2::ParseHeader(best.data()).bytes;
  // Guards the prefix comparison below, which steps through that many bytes of the switched
  // stream.
  ASSERT_GE(switched.size(), size_t(first));
  EXPECT_TRUE(std::equal(switched.begin(), switched.begin() + first, best.begin()));
  // The form with four iterators also counts a different length as a difference.
  EXPECT_FALSE(
      std::equal(switched.begin() + first, switched.end(), best.begin() + first, best.end()));
}

TEST_F(EncoderTest, SpeedChangesFromAnotherThreadDuringEncodingAreSafe) {
  ASSERT_EQ(ENCODER_Open(Params(256)), 0);
  std::atomic<bool> done{false};
  // Starts after the last assertion that can leave this test early: destroying a thread that has
  // not been joined terminates the process. EncodeAll uses only EXPECT, so the join is reached
  // before ExpectTone runs.
  std::thread host([&] {
    for (int i = 0; !done.load(); ++i)
      ENCODER_SetSpeed(i % 4);
  });
  const std::vector<uint8_t> stream = EncodeAll(tone_);
  done = true;
  host.join();
  ExpectTone(stream, 2, 25.0);
}

/* ---- the open record's flags ---- */

struct FlagCase {
  // Passed to the open as it stands; the two fields below say what the stream must show for it.
  // The case 0xFFFFFFFC sets every bit but the lowest two and expects neither effect.
  uint32_t flags;
  bool joint; // joint-stereo frames allowed (twolame uses them where bits are short)
  bool crc;
};

class EncoderFlagTest : public EncoderTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(EncoderFlagTest, FlagsSetTheModeAndTheCrc) {
  const FlagCase c = GetParam();
  ASSERT_EQ(ENCODER_Open(Params(64, c.flags)), 0); // few bits: joint coding pays
  std::vector<int> sizes;
  const std::vector<uint8_t> stream = EncodeAll(tone_, &sizes);
  size_t at = 0;
  int jointFrames = 0;
  // Steps by the size each call reported, so every header is looked for exactly where a call's
  // output began.
  for (int size : sizes) {
    const mp2::FrameHeader h = mp2::ParseHeader(stream.data() + at);
    ASSERT_TRUE(h.valid);
    EXPECT_TRUE(h.mode == 0 || h.mode == 1) << h.mode;
    // The encoder chooses joint coding frame by frame, so the test counts such frames and asks for
    // at least one, not for all.
    jointFrames += h.mode == 1;
    EXPECT_EQ(h.crc, c.crc);
    at += static_cast<size_t>(size);
  }
  if (c.joint)
    EXPECT_GT(jointFrames, 0);
  else
    EXPECT_EQ(jointFrames, 0);
  ExpectTone(stream, 2, 25.0);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, EncoderFlagTest,
    ::testing::Values(FlagCase{0, false, false}, FlagCase{ENCODER_PARAM_JOINT_STEREO, true, false},
                      FlagCase{ENCODER_PARAM_CRC, false, true},
                      FlagCase{ENCODER_PARAM_JOINT_STEREO | ENCODER_PARAM_CRC, true, true},
                      FlagCase{0xFFFFFFFCu, false, false}), // reserved bits are ignored
    [](const auto &info) { return "flags_" + std::to_string(info.param.flags); });

TEST_F(EncoderTest, JointStereoAtAMonoOnlyRateStaysMono) {
  ASSERT_EQ(ENCODER_Open(Params(80, ENCODER_PARAM_JOINT_STEREO)), 0);
  const std::vector<uint8_t> stream = EncodeAll(tone_);
  EXPECT_EQ(mp2::ParseHeader(stream.data()).mode, 3);
  ExpectTone(stream, 1, 25.0);
}

/* ---- bad use ---- */

class EncoderBadOpenTest : public EncoderTest,
                           public ::testing::WithParamInterface<EncoderParams> {};

TEST_P(EncoderBadOpenTest, OpenFailsAndLaterEncodesYieldNoBytes) {
  ASSERT_EQ(ENCODER_Open(Params(128)), 0); // a failed open also ends the earlier encoder
  EXPECT_NE(ENCODER_Open(GetParam()), 0);
  // A known pattern, so that a write by the refused encode would show.
  std::memset(area_, 0xA5, sizeof area_);
  EXPECT_EQ(ENCODER_EncodeFrame(tone_.data(), &out_), -1);
  EXPECT_EQ(out_.iEncOutSize, 0);
  EXPECT_EQ(area_[0], 0xA5) << "nothing written";
}

// Rates that are no Layer II rate (64000 would be bit/s where kbit/s is expected), then a
// supported rate with a channel count other than 2.
INSTANTIATE_TEST_SUITE_P(UnsupportedRecords, EncoderBadOpenTest,
                         ::testing::Values(Params(0), Params(-128), Params(100), Params(448),
                                           Params(64000), Params(128, 0, 1), Params(128, 0, 0)),
                         [](const auto &info) {
                           // The channel count keeps the names of the last two cases apart, since
                           // both have 128 kbit/s and gtest rejects duplicate names.
                           return CaseName(std::to_string(info.param.iBitRate) + " kbps " +
                                           std::to_string(info.param.dwTwo) + " channels");
                         });

TEST_F(EncoderTest, EncodeBeforeOpenAfterCloseAndWithoutBuffersYieldsNoBytes) {
  EXPECT_EQ(ENCODER_EncodeFrame(tone_.data(), &out_), -1) << "before the open";
  EXPECT_EQ(out_.iEncOutSize, 0);

  ASSERT_EQ(ENCODER_Open(Params(128)), 0);
  // Reset before the call, because the 0 left by the encode before the open would hide a missing
  // write.
  out_.iEncOutSize = -1;
  EXPECT_EQ(ENCODER_EncodeFrame(nullptr, &out_), -1);
  EXPECT_EQ(out_.iEncOutSize, 0);
  // Without a record there is no size to inspect; the return value is the only sign of failure.
  EXPECT_EQ(ENCODER_EncodeFrame(tone_.data(), nullptr), -1);
  EncoderOutput noArea{nullptr, -1};
  EXPECT_EQ(ENCODER_EncodeFrame(tone_.data(), &noArea), -1);
  EXPECT_EQ(noArea.iEncOutSize, 0);
  EXPECT_GT(ENCODER_EncodeFrame(tone_.data(), &out_), 0) << "still open after bad calls";

  EXPECT_EQ(ENCODER_Close(), 0);
  EXPECT_EQ(ENCODER_Close(), 0) << "closing twice is harmless";
  EXPECT_EQ(ENCODER_EncodeFrame(tone_.data(), &out_), -1) << "after the close";
  EXPECT_EQ(out_.iEncOutSize, 0);

  ASSERT_EQ(ENCODER_Open(Params(128)), 0) << "a new capture opens again";
  EXPECT_GT(ENCODER_EncodeFrame(tone_.data(), &out_), 0);
  ENCODER_Init();
  EXPECT_EQ(ENCODER_EncodeFrame(tone_.data(), &out_), -1) << "init ends a leftover encoder";
}

TEST_F(EncoderTest, ReopeningStartsAFreshStream) {
  ASSERT_EQ(ENCODER_Open(Params(384)), 0);
  EncodeAll(tone_);
  // Opens over a running encoder, with no close in between. ExpectTone compares from the first
  // input sample, so the start of the new stream is judged too.
  ASSERT_EQ(ENCODER_Open(Params(128)), 0);
  const std::vector<uint8_t> stream = EncodeAll(tone_);
  EXPECT_EQ(mp2::ParseHeader(stream.data()).bitRate, 128);
  ExpectTone(stream, 2, 25.0);
}

} // namespace

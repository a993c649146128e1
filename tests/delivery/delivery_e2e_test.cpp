/*
 * delivery_e2e_test.cpp - a recording's frames through the real encoder
 * and the real multiplexer library into files, judged by libmpg123.
 *
 * The start-up of a capture at 128 kbit/s with 48 start-up silent frames:
 * the zero frame, then a tone. The multiplexer's output must be one valid
 * Layer II stream from its first byte to its last: the encoded zero frame,
 * the 48 silent frames as the file holds them, the encoded tone; the dump
 * file the same stream without the silent frames.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/host_files.h"
#include "encoder/mp2_check.h"
#include "extern/encoder.h"
#include "pipeline/delivery.h"
#include "pipeline/encoder_binding.h"
#include "quindel_mux.h"
#include "state/capture_state.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBitRate = 128;
constexpr int kStartUpFrames = 48;
constexpr int kToneFrames = 40; // about a second
constexpr unsigned char kStream = 3;
constexpr size_t kFrameSamples = mp2::kFrameSamples;

std::vector<uint8_t> ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/* The frames of a Layer II stream by their headers, from the first byte to
 * the last; empty when a header is not valid or the last frame is cut. */
std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t> &stream) {
  std::vector<std::vector<uint8_t>> frames;
  size_t at = 0;
  while (at < stream.size()) {
    if (at + 4 > stream.size())
      return {};
    const mp2::FrameHeader header = mp2::ParseHeader(stream.data() + at);
    if (!header.valid || at + static_cast<size_t>(header.bytes) > stream.size())
      return {};
    frames.emplace_back(stream.begin() + static_cast<long>(at),
                        stream.begin() + static_cast<long>(at) + header.bytes);
    at += static_cast<size_t>(header.bytes);
  }
  return frames;
}

/* The input: the zero frame, then the tone from its first sample. */
double InputAt(int channel, int i) {
  return i < static_cast<int>(kFrameSamples)
             ? 0.0
             : mp2::ToneAt(channel, i - static_cast<int>(kFrameSamples));
}

class DeliveryEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "quindel-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    gSettings = AudioSettings{};
    gSettings.PlayPCM = 0;
    gState._pStatus = &status_;
    gState.ResetCapture(); // a capture's start values, as StartCapture leaves them
    gState._bRecord = 1;
    gState._bMuxEnable = 1;
    gState._byMuxStream = kStream;
    gState._iSpeed = 0;
  }
  void TearDown() override {
    gState._pStatus = nullptr;
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  int32_t status_ = 0;
  fs::path folder_;
};

TEST_F(DeliveryEndToEndTest, TheMultiplexersStreamAndTheDumpFileDecodeWhole) {
  const fs::path muxPath = folder_ / "mux.mp2";
  const fs::path dumpPath = folder_ / "dump.mp2";
  ASSERT_EQ(MxSetStreamFile(kStream, muxPath.c_str()), MX_OK);
  ASSERT_TRUE(DumpCreate(dumpPath.c_str()));
  ASSERT_EQ(LoadMuteFrame(kBitRate), 1);
  const std::vector<uint8_t> silent(gState._abyMuteFrame, gState._abyMuteFrame + 418);
  OpenEncoder(kBitRate, 0);
  gState._iMuteFrames = kStartUpFrames;

  const std::vector<uint8_t> zero(mp2::kFrameBytes, 0);
  HandlePcmFrame(zero.data());
  const std::vector<uint8_t> tone = mp2::Tone(kToneFrames * mp2::kFrameSamples);
  for (int i = 0; i < kToneFrames; ++i)
    HandlePcmFrame(tone.data() + static_cast<size_t>(i) * mp2::kFrameBytes);
  ENCODER_Close();
  DumpClose();
  uint64_t bytes = 0, buffers = 0;
  EXPECT_EQ(MxGetStreamStats(kStream, &bytes, &buffers), MX_OK);
  ASSERT_EQ(MxCloseStream(kStream), MX_OK);
  EXPECT_EQ(status_, 0);

  const std::vector<uint8_t> muxed = ReadFile(muxPath);
  const std::vector<uint8_t> dumped = ReadFile(dumpPath);
  EXPECT_EQ(buffers, 1u + kStartUpFrames + kToneFrames);
  EXPECT_EQ(bytes, muxed.size());

  // Frame by frame: the dump's frames, with the silent frames after the first.
  const auto muxFrames = SplitFrames(muxed);
  const auto dumpFrames = SplitFrames(dumped);
  ASSERT_EQ(dumpFrames.size(), 1u + kToneFrames);
  ASSERT_EQ(muxFrames.size(), 1u + kStartUpFrames + kToneFrames);
  EXPECT_EQ(muxFrames[0], dumpFrames[0]);
  for (int i = 1; i <= kStartUpFrames; ++i)
    EXPECT_EQ(muxFrames[static_cast<size_t>(i)], silent) << "frame " << i;
  for (int i = 1; i <= kToneFrames; ++i)
    EXPECT_EQ(muxFrames[static_cast<size_t>(kStartUpFrames + i)],
              dumpFrames[static_cast<size_t>(i)])
        << "tone frame " << i;

  // Decoded: zeros for the zero frame and the silent frames, then the tone.
  const mp2::Decoded fromMux = mp2::Decode(muxed);
  const mp2::Decoded fromDump = mp2::Decode(dumped);
  ASSERT_TRUE(fromMux.ok);
  ASSERT_TRUE(fromDump.ok);
  ASSERT_EQ(fromMux.channels, 2);
  EXPECT_EQ(fromMux.rate, 44100);
  ASSERT_EQ(fromMux.SampleFrames(), (1u + kStartUpFrames + kToneFrames) * kFrameSamples);
  ASSERT_EQ(fromDump.SampleFrames(), (1u + kToneFrames) * kFrameSamples);
  const size_t silentValues = (1u + kStartUpFrames) * kFrameSamples * 2;
  for (size_t i = 0; i < silentValues; ++i)
    ASSERT_EQ(fromMux.pcm[i], 0) << "value " << i;

  // Without the silent frames the multiplexer's stream decodes as the dump.
  mp2::Decoded withoutSilence = fromMux;
  const auto firstSilent = withoutSilence.pcm.begin() + static_cast<long>(kFrameSamples * 2);
  withoutSilence.pcm.erase(firstSilent,
                           firstSilent + static_cast<long>(kStartUpFrames * kFrameSamples * 2));
  EXPECT_EQ(withoutSilence.pcm, fromDump.pcm);

  const int to = static_cast<int>((1 + kToneFrames) * kFrameSamples) - mp2::kCodecDelay;
  const int from = static_cast<int>(2 * kFrameSamples); // past the tone's onset
  EXPECT_GE(mp2::SnrDb(withoutSilence, 0, InputAt, from, to), 20.0) << "left";
  EXPECT_GE(mp2::SnrDb(withoutSilence, 1, InputAt, from, to), 20.0) << "right";
}

} // namespace

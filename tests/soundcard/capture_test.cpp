/*
 * capture_test.cpp - whole captures through the library's exports from the
 * built-in tone device, with the real encoder and multiplexer: what the dump
 * file and the multiplexer get decodes to the tone, with as many frames as
 * the time recorded gives; a source that cannot start gives 59 and leaves
 * nothing open.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "encoder/mp2_check.h"
#include "platform/posix/wavein/wavein_diag.h"
#include "soundcard/capture_run.h"
#include "support/fault_injector.h"

namespace {

class ToneCapture : public ::testing::Test {
protected:
  void SetUp() override {
    FaultReset();
    setenv("QUINDEL_WAVEIN", "tone:440", 1);
    setenv("QUINDEL_PLAYBACK", "null", 1);
    dir_ = (std::filesystem::temp_directory_path() /
            ("quindel_capture_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
};

/* The frames of a stream as byte ranges. */
std::vector<std::vector<uint8_t>> Frames(const std::vector<uint8_t> &stream) {
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + 4 <= stream.size();) {
    mp2::FrameHeader h = mp2::ParseHeader(stream.data() + at);
    if (!h.valid || at + h.bytes > stream.size())
      break;
    frames.emplace_back(stream.begin() + at, stream.begin() + at + h.bytes);
    at += h.bytes;
  }
  return frames;
}

TEST_F(ToneCapture, DecodesToTheToneWithTheFramesTheTimeGives) {
  capture::Result r = capture::Run(dir_, {0, 3000});
  ASSERT_EQ(r.startResult, 0);
  EXPECT_TRUE(r.eventSet);
  EXPECT_EQ(r.status, 0);

  // Everything the device recorded before the stop, the buffer it was
  // filling included, less the part of a frame the framer holds.
  const size_t frames = capture::CountFrames(r.dump);
  const double due = r.recordedMs * 44.1 / 1152;
  EXPECT_GE(static_cast<double>(frames), due - 2) << r.recordedMs << " ms";
  EXPECT_LE(static_cast<double>(frames), due + 12) << r.recordedMs << " ms"; // a loaded machine

  // The multiplexer got the same frames, after silent frames for any time
  // lost before the first buffer.
  ASSERT_GE(r.mux.size(), r.dump.size());
  EXPECT_TRUE(std::equal(r.dump.begin(), r.dump.end(), r.mux.end() - r.dump.size()));
  EXPECT_LE(capture::CountFrames(r.mux) - frames, 10u);

  mp2::Decoded d = mp2::Decode(r.dump);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.rate, 44100);
  EXPECT_GE(d.SampleFrames(), (frames - 1) * 1152);
  EXPECT_NEAR(capture::CrossingsPerSecond(d.pcm, 4410, 4410 + 44100), 880.0, 4.0);
  mp2::Decoded m = mp2::Decode(r.mux);
  ASSERT_TRUE(m.ok);
  EXPECT_NEAR(capture::CrossingsPerSecond(m.pcm, m.SampleFrames() - 50000, m.SampleFrames() - 5000),
              880.0, 4.0);
}

TEST_F(ToneCapture, AStartUpDelayPutsSilentFramesRightAfterTheZeroFrame) {
  capture::Result r = capture::Run(dir_, {1280, 1500});
  ASSERT_EQ(r.startResult, 0);
  std::vector<std::vector<uint8_t>> dump = Frames(r.dump);
  std::vector<std::vector<uint8_t>> mux = Frames(r.mux);
  ASSERT_GE(dump.size(), 21u);
  EXPECT_NEAR(static_cast<double>(dump.size() - 1), r.recordedMs * 44.1 / 1152, 2)
      << "the zero frame, then all that was recorded";
  ASSERT_GE(mux.size(), dump.size() + 48);
  EXPECT_EQ(mux[0], dump[0]);
  for (int i = 2; i <= 48; ++i)
    EXPECT_EQ(mux[i], mux[1]) << "silent frame " << i;
  EXPECT_EQ(mux.back(), dump.back());

  mp2::Decoded m = mp2::Decode(r.mux);
  ASSERT_TRUE(m.ok);
  int peak = 0;
  for (size_t i = 0; i < 48 * 1152 * 2; ++i)
    peak = std::max(peak, std::abs(static_cast<int>(m.pcm[i])));
  EXPECT_LT(peak, 64) << "the zero frame and the silent frames decode to silence";
}

struct FailedStartCase {
  const char *name;
  const char *source;
  PlatFaultPoint point; // armed when failAt is above 0
  int failAt;
};

void PrintTo(const FailedStartCase &c, std::ostream *os) {
  *os << c.name;
}

class FailedCaptureStart : public ToneCapture,
                           public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedCaptureStart, Gives59ClosesTheDeviceAndTheNextCaptureWorks) {
  const FailedStartCase c = GetParam();
  setenv("QUINDEL_WAVEIN", c.source, 1);
  if (c.failAt > 0)
    FaultFailNth(c.point, c.failAt);
  capture::Result r = capture::Run(dir_, {0, 0});
  EXPECT_EQ(r.startResult, 59);
  EXPECT_EQ(PlatDiagOpenWaveInDevices(), 0);

  FaultReset();
  setenv("QUINDEL_WAVEIN", "tone:440", 1);
  r = capture::Run(dir_, {0, 1200});
  ASSERT_EQ(r.startResult, 0);
  EXPECT_GE(capture::CountFrames(r.dump), 20u);
  EXPECT_EQ(PlatDiagOpenWaveInDevices(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FailedCaptureStart,
    ::testing::Values(FailedStartCase{"NoSuchAlsaDevice", "alsa:quindel_no_such_device",
                                      PLAT_FAULT_COUNT, 0},
                      FailedStartCase{"OpenRefused", "tone", PLAT_FAULT_WAVEIN_OPEN, 1},
                      FailedStartCase{"SeventhHeaderRefused", "tone", PLAT_FAULT_WAVEIN_ADD, 7}),
    [](const ::testing::TestParamInfo<FailedStartCase> &info) { return info.param.name; });

} // namespace

/*
 * start_test.cpp - the sound-card start: the start-up count from the delay,
 * the device opened and twenty headers queued, and a failed start that
 * leaves nothing open behind it.
 */
#include <cstring>

#include "soundcard/soundcard_fixture.h"
#include "support/case_name.h"

namespace {

using ::testing::ElementsAre;

struct DelayCase {
  int32_t delayMs;
  int32_t muteFrames;
  bool zeroFrame;
};

void PrintTo(const DelayCase &c, std::ostream *os) {
  *os << c.delayMs << " ms";
}

class StartDelay : public SoundCardTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(StartDelay, BecomesTheStartUpCountAndAZeroFrameWhenPositive) {
  const DelayCase c = GetParam();
  ASSERT_EQ(Start(c.delayMs), 0u);
  EXPECT_EQ(gState._iMuteFrames.load(), c.muteFrames);
  std::vector<seams::Chunk> chunks = seams::Chunks();
  if (c.zeroFrame) {
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(chunks[0].length, kPcmFrameBytes);
    std::vector<uint8_t> zeros(kPcmFrameBytes, 0);
    EXPECT_EQ(std::memcmp(chunks[0].data, zeros.data(), zeros.size()), 0);
  } else {
    EXPECT_TRUE(chunks.empty());
  }
}

// The factor is one unit in the last place below 44.1 / 1152: 1280 ms gives
// 48 frames, not 49.
INSTANTIATE_TEST_SUITE_P(Delays, StartDelay,
                         ::testing::Values(DelayCase{1280, 48, true}, DelayCase{1000, 38, true},
                                           DelayCase{26, 0, false}, DelayCase{0, 0, false},
                                           DelayCase{-100, -3, false}),
                         PrintedCaseName());

TEST_F(SoundCardTest, StartOpensStereo44100AndQueuesTwentyHeadersInOrder) {
  ASSERT_EQ(Start(), 0u);
  std::vector<fakes::Call> open = fakes::CallsOf("waveInOpen");
  ASSERT_EQ(open.size(), 1u);
  // device, tag, channels, rate, bytes/s, block, bits, cbSize, instance, flags
  EXPECT_THAT(open[0].args, ElementsAre(PLAT_WAVE_MAPPER, 1, 2, 44100, 176400, 4, 16, 0, 0,
                                        PLAT_CALLBACK_FUNCTION));
  ASSERT_EQ(scripted::QueuedCount(), kWaveBuffers);
  for (int i = 0; i < kWaveBuffers; ++i) {
    PlatWaveHdr *h = scripted::QueuedAt(i);
    ASSERT_EQ(h, Header(i));
    EXPECT_EQ(reinterpret_cast<uint8_t *>(h), headerBlock_.data() + sizeof(PlatWaveHdr) * i);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(h->lpData), Data(i));
    EXPECT_EQ(h->dwBufferLength, kFull);
    EXPECT_EQ(h->dwBytesRecorded, 0u);
    EXPECT_EQ(h->dwLoops, 1u);
    EXPECT_EQ(h->dwFlags, static_cast<uint32_t>(PLAT_WHDR_PREPARED | PLAT_WHDR_INQUEUE));
  }
  for (const fakes::Call &c : fakes::CallsOf("waveInAddBuffer"))
    EXPECT_EQ(c.args[1], PLAT_WAVEHDR_SIZE);
  EXPECT_TRUE(scripted::IsStarted());
  EXPECT_EQ(gState._bStopCapture.load(), 0);
  EXPECT_EQ(gState._iLastIndex, -1);
  EXPECT_EQ(gState._bFirstCall.load(), 1);
  // The encoder is opened first, with the capture's values.
  std::vector<std::string> ops = fakes::Ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front(), "OpenEncoder");
  EXPECT_THAT(fakes::CallsOf("OpenEncoder")[0].args, ElementsAre(128, 0x1234));
}

struct FailCase {
  const char *op;
  std::vector<int64_t> script; // results of op's calls in order
  uint32_t error;
  size_t addCalls; // the failing one included
};

void PrintTo(const FailCase &c, std::ostream *os) {
  *os << c.op << " fails with " << c.error;
}

class FailedStart : public SoundCardTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailedStart, ReturnsTheErrorAndClosesWhatItOpened) {
  const FailCase c = GetParam();
  fakes::Script(c.op, c.script);
  EXPECT_EQ(Start(), c.error);
  EXPECT_FALSE(scripted::IsOpen());
  EXPECT_EQ(gState._hWaveIn, nullptr);
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), 1u);
  EXPECT_EQ(fakes::CountOf("waveInStart"), 0u);
  EXPECT_EQ(fakes::CountOf("waveInAddBuffer"), c.addCalls);
  if (std::string(c.op) != "waveInOpen") {
    // Every header comes back and is unprepared in the close.
    EXPECT_EQ(fakes::CountOf("waveInReset"), 1u);
    EXPECT_EQ(fakes::CountOf("waveInUnprepareHeader"), static_cast<size_t>(kWaveBuffers));
    for (int i = 0; i < kWaveBuffers; ++i)
      EXPECT_EQ(Header(i)->dwFlags & PLAT_WHDR_PREPARED, 0u) << "header " << i;
  }
  // The next start begins clean.
  fakes::Reset();
  EXPECT_EQ(Start(), 0u);
  EXPECT_EQ(scripted::QueuedCount(), kWaveBuffers);
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedStart,
    ::testing::Values(
        FailCase{"waveInOpen", {PLAT_MMSYSERR_ALLOCATED}, PLAT_MMSYSERR_ALLOCATED, 0},
        FailCase{
            "waveInPrepareHeader", {0, 0, 0, 0, 0, PLAT_MMSYSERR_NOMEM}, PLAT_MMSYSERR_NOMEM, 5},
        FailCase{"waveInAddBuffer",
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, PLAT_WAVERR_UNPREPARED},
                 PLAT_WAVERR_UNPREPARED,
                 20}),
    PrintedCaseName());

/* An encoder that cannot open the bit rate ends the start before the
 * device is touched. */
TEST_F(SoundCardTest, AnEncoderThatCannotOpenEndsTheStartBeforeTheDevice) {
  fakes::Script("OpenEncoder", {1});
  EXPECT_EQ(Start(), kStartEncoderRefused);
  EXPECT_EQ(fakes::CountOf("waveInOpen"), 0u);
  EXPECT_FALSE(scripted::IsOpen());
  EXPECT_EQ(gState._hWaveIn, nullptr);
}

} // namespace

/*
 * handle_frame_test.cpp - one PcmFrame through the encoder to the dump file
 * and the multiplexer: the start-up and lost-time silent frames around it,
 * refusals and the error stop, delivery off, preview, a faulty encoder.
 */
#include <gtest/gtest.h>

#include <climits>

#include "delivery/delivery_fixture.h"
#include "fakes/fake_calls.h"
#include "pipeline/delivery.h"
#include "state/capture_state.h"

namespace delivery {
namespace {

/* ---- start-up silent frames ---- */

TEST_F(DeliveryTest, TheZeroFrameGoesFirstThenEveryStartUpSilentFrame) {
  gState._iMuteFrames = 48;
  HandlePcmFrame(Frame(0).data());

  // The address tells the two kinds of buffer apart: Encoded means the encoder's output area,
  // Silent the stored silent frame. One encoded frame and 48 silent ones make the 49 calls.
  const std::vector<MuxCall> calls = MuxCalls();
  ASSERT_EQ(calls.size(), 49u);
  EXPECT_TRUE(calls[0].Encoded());
  EXPECT_EQ(calls[0].bytes, 418);
  // The fake encoder copies the marker of the PCM frame into its output, so a first byte of 0
  // shows that the zero frame itself went out first.
  EXPECT_EQ(calls[0].firstByte, 0);
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_TRUE(calls[i].Silent()) << i;
    EXPECT_EQ(calls[i].bytes, kMuteBytes) << i;
  }
  for (const MuxCall &c : calls) {
    EXPECT_EQ(c.stream, kStream);
    EXPECT_EQ(c.one, 1);
    EXPECT_EQ(c.zero, 0);
  }
  EXPECT_EQ(gState._iMuteFrames.load(), 0);
  EXPECT_EQ(Status(), 0);
  EXPECT_FALSE(ErrorStopCalled());

  // The count is now 0, so this frame adds a single call: 49 + 1 = 50.
  HandlePcmFrame(Frame(7).data());
  ASSERT_EQ(MuxCalls().size(), 50u) << "later frames go alone";
  EXPECT_EQ(MuxCalls().back().firstByte, 7);
}

TEST_F(DeliveryTest, ARefusedSilentFrameEndsTheRunAndStopsTheCapture) {
  gState._iMuteFrames = 48;
  // The first answer goes to the encoded frame and the next ten to silent frames, so the 3 meets
  // the tenth silent one. That makes 11 calls, and the count drops by the ten sent: 48 - 10 = 38.
  fakes::Script("MxAddBuffer", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}); // the 10th silent frame
  HandlePcmFrame(Frame(0).data());

  EXPECT_EQ(MuxCalls().size(), 11u);
  EXPECT_EQ(gState._iMuteFrames.load(), 38) << "the refused one counts as sent";
  EXPECT_EQ(Status(), 61);
  EXPECT_TRUE(ErrorStopCalled());
}

// The encoded frame must be accepted before the start-up run begins. Refused, it leaves the count
// at its full 48 and the multiplexer sees one call only.
TEST_F(DeliveryTest, ARefusedEncodedFrameSendsNoSilentFrame) {
  gState._iMuteFrames = 48;
  fakes::Script("MxAddBuffer", {11});
  HandlePcmFrame(Frame(0).data());

  ASSERT_EQ(MuxCalls().size(), 1u);
  EXPECT_TRUE(MuxCalls()[0].Encoded());
  EXPECT_EQ(gState._iMuteFrames.load(), 48);
  EXPECT_EQ(Status(), 61);
  EXPECT_TRUE(ErrorStopCalled());
}

// Only a positive count asks for silent frames. A negative one must come through unchanged,
// neither counted on nor cleared to 0.
TEST_F(DeliveryTest, ANegativeCountIsTheSourcesAndStaysAsItIs) {
  gState._iMuteFrames = -22;
  HandlePcmFrame(Frame(1).data());
  EXPECT_EQ(MuxCalls().size(), 1u);
  EXPECT_EQ(gState._iMuteFrames.load(), -22);
}

TEST_F(DeliveryTest, ExactlyTwoThreeFourEightAndElevenAreRefusals) {
  // The list takes in the neighbours of each refusal code, negative results, and 61, which is the
  // status stored on a refusal but is no refusal when the multiplexer returns it.
  for (int32_t result : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 61, -1, -3, INT_MIN}) {
    // Each pass needs a fresh start: SetUp clears the recorded calls, the status and the stop
    // flags that the pass before left behind.
    SetUp();
    // One pending silent frame makes acceptance visible: an accepted encoded frame is followed by
    // a second call and the count falls to 0, a refused one leaves one call and a count of 1.
    gState._iMuteFrames = 1;
    fakes::Script("MxAddBuffer", {result});
    HandlePcmFrame(Frame(1).data());

    const bool refused = result == 2 || result == 3 || result == 4 || result == 8 || result == 11;
    EXPECT_EQ(MuxCalls().size(), refused ? 1u : 2u) << result;
    EXPECT_EQ(gState._iMuteFrames.load(), refused ? 1 : 0) << result;
    EXPECT_EQ(Status(), refused ? 61 : 0) << result;
    EXPECT_EQ(ErrorStopCalled(), refused) << result;
  }
}

TEST_F(DeliveryTest, EveryFurtherRefusalStoresSixtyOneAgain) {
  fakes::SetDefault("MxAddBuffer", 4);
  HandlePcmFrame(Frame(1).data());
  // Both marks of the first refusal are wiped, so the values checked at the end can only come from
  // the second. The other stop flag, _bStopProcessing, is left at 1.
  status_ = 0;
  gState._bErrorStop = 0;
  HandlePcmFrame(Frame(2).data());
  EXPECT_EQ(MuxCalls().size(), 2u) << "the refused frame is not sent again";
  EXPECT_EQ(Status(), 61);
  EXPECT_TRUE(ErrorStopCalled());
}

// A silent frame of length 0 does not hold up the start-up run: three calls go out with 0 bytes
// each and the count still reaches 0. Lost time behaves differently and stays pending in that
// case.
TEST_F(DeliveryTest, WithoutASilentFrameTheStartUpRunSendsEmptyBuffers) {
  gState._iMuteFrameBytes = 0;
  gState._iMuteFrames = 3;
  HandlePcmFrame(Frame(1).data());
  const std::vector<MuxCall> calls = MuxCalls();
  ASSERT_EQ(calls.size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(calls[i].Silent());
    EXPECT_EQ(calls[i].bytes, 0);
  }
  EXPECT_EQ(gState._iMuteFrames.load(), 0);
}

/* ---- lost time ---- */

struct LostTimeCase {
  uint32_t lostMs;
  // Whole silent frames expected before the encoded one.
  int64_t frames;
};

// The expected counts are the lost samples at 44100 Hz divided by the 1152 of a Layer II frame,
// rounded down. 1000 ms is 44100 samples, or 38 frames; 27 ms is 1190 samples, just enough for
// one; 26 ms is 1146, not enough.
TEST_F(DeliveryTest, LostTimeIsCoveredByItsWholeFramesBeforeTheEncodedFrame) {
  // 100 s: the product with 44100 is past 32 bits, where 99 frames came out.
  for (LostTimeCase c : {LostTimeCase{1000, 38}, LostTimeCase{27, 1}, LostTimeCase{26, 0},
                         LostTimeCase{100000, 3828}}) {
    SetUp();
    OpenLog();
    gState._bLostTime = 1;
    gState._dwLostTime = c.lostMs;
    HandlePcmFrame(Frame(1).data());

    const std::vector<MuxCall> calls = MuxCalls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(c.frames) + 1) << c.lostMs;
    for (int64_t i = 0; i < c.frames; ++i)
      ASSERT_TRUE(calls[static_cast<size_t>(i)].Silent() &&
                  calls[static_cast<size_t>(i)].bytes == kMuteBytes)
          << c.lostMs << " ms, call " << i;
    EXPECT_TRUE(calls.back().Encoded()) << c.lostMs;
    // The request is used up even when it is too short for a frame: after 26 ms the flag is
    // cleared and the log still gets its line, with a count of 0.
    EXPECT_EQ(gState._bLostTime.load(), 0) << c.lostMs;
    EXPECT_EQ(LogText(), " add Frame:" + std::to_string(c.frames) + " \n") << c.lostMs;
    // Closes and removes this pass's log before the next pass opens another. The fixture's own
    // TearDown afterwards finds nothing left to close.
    TearDown();
  }
}

// The first frame clears the flag, so the second goes alone although _dwLostTime still holds 1000.
TEST_F(DeliveryTest, LostTimeIsCoveredOnce) {
  gState._bLostTime = 1;
  gState._dwLostTime = 1000;
  HandlePcmFrame(Frame(1).data());
  HandlePcmFrame(Frame(2).data());
  EXPECT_EQ(MuxCalls().size(), 38u + 2u);
}

TEST_F(DeliveryTest, ARefusalInTheLostTimeRunOnlyEndsTheRun) {
  gState._bLostTime = 1;
  gState._dwLostTime = 1000;
  // The 8 meets the third silent frame. The other 35 are dropped, but the encoded frame still
  // follows as the fourth call, and unlike a refusal in the start-up run this one sets no status
  // and stops nothing.
  fakes::Script("MxAddBuffer", {0, 0, 8});
  HandlePcmFrame(Frame(1).data());

  const std::vector<MuxCall> calls = MuxCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[2].Silent());
  EXPECT_TRUE(calls[3].Encoded());
  EXPECT_EQ(Status(), 0);
  EXPECT_FALSE(ErrorStopCalled());
}

// With no silent frame to send, the flag stays set and no log line is written, so the loss remains
// pending for a later frame.
TEST_F(DeliveryTest, WithoutASilentFrameLostTimeWaits) {
  OpenLog();
  gState._iMuteFrameBytes = 0;
  gState._bLostTime = 1;
  gState._dwLostTime = 1000;
  HandlePcmFrame(Frame(1).data());
  EXPECT_EQ(MuxCalls().size(), 1u);
  EXPECT_EQ(gState._bLostTime.load(), 1);
  EXPECT_EQ(LogText(), "");
}

/* ---- delivery off, the dump file ---- */

TEST_F(DeliveryTest, WithDeliveryOffTheDumpFileStillGetsEveryFrame) {
  OpenDump();
  gState._bMuxEnable = 0;
  gState._iMuteFrames = 48;
  gState._bLostTime = 1;
  gState._dwLostTime = 1000;
  HandlePcmFrame(Frame(1).data());
  HandlePcmFrame(Frame(2).data());

  EXPECT_EQ(fakes::CountOf("MxAddBuffer"), 0u);
  EXPECT_EQ(fakes::CountOf("ENCODER_EncodeFrame"), 2u);
  std::vector<uint8_t> expected(418, 1);
  expected.insert(expected.end(), 418, 2);
  EXPECT_EQ(Contents(dump_), expected);
  EXPECT_EQ(gState._iMuteFrames.load(), 0) << "never due: the source must pass the audio on";
  EXPECT_EQ(gState._bLostTime.load(), 1);
}

/* Without delivery the start-up silent frames never go out, and a pending
 * count would keep the sound-card source from passing any audio on; the
 * source's own skip count (negative) is left alone. */
TEST_F(DeliveryTest, WithoutDeliveryPendingStartUpSilentFramesAreForgone) {
  struct Case {
    const char *what;
    int32_t record, muxEnable;
    uint32_t playPcm;
    // _iMuteFrames before and after the one frame.
    int32_t before, after;
  };
  const Case cases[] = {
      {"delivery off", 1, 0, 0, 48, 0}, {"delivery off, skip count", 1, 0, 0, -22, -22},
      {"preview", 0, 1, 1, 48, 0},      {"preview, skip count", 0, 1, 1, -22, -22},
      {"recording", 1, 1, 0, 48, 0},
  };
  for (const Case &c : cases) {
    SetUp();
    gState._bRecord = c.record;
    gState._bMuxEnable = c.muxEnable;
    gSettings.PlayPCM = c.playPcm;
    // Matters to the preview rows alone: playback replaces encoding only when recording is off,
    // PlayPCM is on and the monitor is set up.
    gState._iMonitorSetUp = 1;
    gState._iMuteFrames = c.before;
    HandlePcmFrame(Frame(1).data());
    EXPECT_EQ(gState._iMuteFrames.load(), c.after) << c.what;
    // 49 is the encoded frame and its 48 silent ones, due only when recording and delivery are
    // both on.
    EXPECT_EQ(MuxCalls().size(), c.muxEnable && c.record ? 49u : 0u) << c.what;
  }
}

TEST_F(DeliveryTest, TheDumpFileHoldsTheEncodedFramesAloneEvenARefusedOne) {
  OpenDump();
  gState._bLostTime = 1;
  gState._dwLostTime = 100;
  gState._iMuteFrames = 5;
  fakes::Script("ENCODER_FrameBytes", {417, 418, 1540});
  // The first frame makes 3 + 1 + 5 = 9 calls and the second makes the tenth, so the 3 refuses the
  // third encoded frame. Its 1540 bytes must be in the dump file all the same, while no silent
  // frame may be.
  fakes::Script("MxAddBuffer", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3});
  HandlePcmFrame(Frame(1).data()); // 3 lost-time, encoded, 5 start-up
  HandlePcmFrame(Frame(2).data());
  HandlePcmFrame(Frame(3).data()); // refused

  std::vector<uint8_t> expected(417, 1);
  expected.insert(expected.end(), 418, 2);
  expected.insert(expected.end(), 1540, 3);
  EXPECT_EQ(Contents(dump_), expected);
  EXPECT_EQ(Status(), 61);
}

/* ---- a faulty encoder ---- */

TEST_F(DeliveryTest, AnOutputOutsideTheAreaIsNeitherWrittenNorDelivered) {
  // The area holds 1540 bytes, so 1541 is the first size too large. Negative sizes must be caught
  // as well, since converted to an unsigned length they would become huge.
  for (int64_t size : {int64_t{-1}, int64_t{1541}, int64_t{100000}, int64_t{INT_MIN}}) {
    SetUp();
    OpenDump();
    gState._iMuteFrames = 2;
    fakes::Script("ENCODER_FrameBytes", {size});
    HandlePcmFrame(Frame(1).data());

    const std::vector<MuxCall> calls = MuxCalls();
    ASSERT_EQ(calls.size(), 2u) << size << ": the silent frames still go";
    EXPECT_TRUE(calls[0].Silent() && calls[1].Silent()) << size;
    EXPECT_TRUE(Contents(dump_).empty()) << size;
    EXPECT_EQ(Status(), 0) << size;
    TearDown();
  }
}

struct PastTheEndCase {
  int64_t size; // bytes from 50 before the area's end
  bool frame;   // it lies whole in the area
};

TEST_F(DeliveryTest, AnOutputThatRunsPastTheAreaIsNotAFrame) {
  // All three sizes are below 1540, so a check of the size alone would accept them. Where the
  // output starts has to count too: from offset 1490, 50 bytes end exactly at 1540 and 51 do not
  // fit.
  const PastTheEndCase cases[] = {{100, false}, {51, false}, {50, true}}; // 51: one byte past
  for (const PastTheEndCase &c : cases) {
    SetUp();
    OpenDump();
    fakes::Script("ENCODER_FrameBytes", {c.size});
    fakes::Script("ENCODER_WrittenBytes", {50}); // the fake writes no further than the area
    gState._encOut.pEncOut = gState._abyEncOutArea + ENCODER_OUTPUT_AREA_BYTES - 50;
    HandlePcmFrame(Frame(1).data());
    EXPECT_EQ(fakes::CountOf("MxAddBuffer"), c.frame ? 1u : 0u) << c.size;
    EXPECT_EQ(Contents(dump_).size(), c.frame ? 50u : 0u) << c.size;
    TearDown();
  }
}

TEST_F(DeliveryTest, WithoutAnOutputAddressNothingIsReadOrDelivered) {
  OpenDump();
  gState._encOut.pEncOut = nullptr; // no encoder was opened
  HandlePcmFrame(Frame(1).data());
  EXPECT_EQ(fakes::CountOf("MxAddBuffer"), 0u);
  EXPECT_TRUE(Contents(dump_).empty());
}

// Both limits are inclusive. An empty output is still handed to the multiplexer with 0 bytes but
// adds nothing to the dump file, which therefore holds the second frame only.
TEST_F(DeliveryTest, TheBoundsOfTheAreaAreFrames) {
  OpenDump();
  fakes::Script("ENCODER_FrameBytes", {0, 1540});
  HandlePcmFrame(Frame(1).data());
  HandlePcmFrame(Frame(2).data());
  const std::vector<MuxCall> calls = MuxCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].bytes, 0);
  EXPECT_EQ(calls[1].bytes, 1540);
  EXPECT_EQ(Contents(dump_), std::vector<uint8_t>(1540, 2));
}

/* ---- preview and monitor playback ---- */

TEST_F(DeliveryTest, PreviewWithMonitorPlaybackOnlyPlaysTheFrame) {
  OpenDump();
  gSettings.PlayPCM = 1;
  gState._bRecord = 0;
  gState._iMonitorSetUp = 1;
  gState._iMuteFrames = 48;
  gState._bLostTime = 1;
  HandlePcmFrame(Frame(9).data());

  // Comparing the whole list of calls also proves that neither the encoder nor the multiplexer was
  // touched, although delivery is enabled.
  EXPECT_EQ(fakes::Ops(), std::vector<std::string>{"PLAYPCM_AddBuffer"});
  EXPECT_EQ(fakes::CallsOf("PLAYPCM_AddBuffer")[0].args[0], 9);
  EXPECT_TRUE(Contents(dump_).empty());
  EXPECT_EQ(gState._iMuteFrames.load(), 0) << "never due in a preview";
  EXPECT_EQ(gState._bLostTime.load(), 1);
}

// PlayPCM is still 0 from SetUp, so turning recording off is not enough to make a preview: the
// frame is encoded, dumped and delivered with its two silent frames, three calls in all.
TEST_F(DeliveryTest, PreviewWithoutMonitorPlaybackIsARecording) {
  OpenDump();
  gState._bRecord = 0;
  gState._iMuteFrames = 2;
  HandlePcmFrame(Frame(9).data());
  EXPECT_EQ(fakes::CountOf("ENCODER_EncodeFrame"), 1u);
  EXPECT_EQ(MuxCalls().size(), 3u);
  EXPECT_EQ(Contents(dump_), std::vector<uint8_t>(418, 9));
  EXPECT_EQ(fakes::CountOf("PLAYPCM_AddBuffer"), 0u);
}

TEST_F(DeliveryTest, ARecordingWithMonitorPlaybackPlaysTheFrameAfterEncodingIt) {
  gSettings.PlayPCM = 1;
  gSettings.PlayPCMMethod = 0;
  gState._iMonitorSetUp = 1;
  gState._iPlayMode = 2;      // playing, every frame directly
  gState._iStoredFrames = -1; // the store was handed over already
  HandlePcmFrame(Frame(4).data());
  // The order is part of the check: playback comes after the encoder and before the multiplexer.
  EXPECT_EQ(fakes::Ops(),
            (std::vector<std::string>{"ENCODER_EncodeFrame", "PLAYPCM_AddBuffer", "MxAddBuffer"}));
}

} // namespace
} // namespace delivery

/*
 * start_capture_test.cpp - what StartCapture sets before the source starts,
 * and what a failed sound-card start leaves.
 */
#include "control/control_support.h"
#include "fakes/fake_calls.h"
#include "state/capture_state.h"
#include "state/state_groups.h"
#include "support/fault_injector.h"

namespace ctl {
namespace {

class StartCaptureTest : public ControlTest {};

TEST_F(StartCaptureTest, EveryCaptureBeginsFromTheStartValuesOfEveryPart) {
  Settings({Dword("MinAudioSpeed", 4)});
  Host host;
  OpenOk(host);
  FailSoundCardStart();
  // What a previous capture may have left behind.
  gState._iChunkSamples = 24;
  gState._iChunksPerFrame = 48;
  gState._iAdjustSamples = 9;
  gState._bStopProcessing = 1;
  gState._dwTotalBytes = 1000;
  gState._iBufferCount = 5;
  gState._bEncoderOpen = 1;
  gState._iAccumBytes = 1200;
  gState._pAccumWrite = gState._pPcmAccum + 1200;
  gState._bMonitorLag = 1;
  gState._bLostTime = 1;
  gState._dwLostTime = 920;
  gState._iMuteFrames = 48;
  gState._bErrorStop = 1;
  PlatSetEvent(gState._hStopEvent);

  StartParams start = Recording(1);
  start.iSyncOffset = -3;
  start.bMuxEnable = 1;
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START);
  EXPECT_EQ(fakes::CountOf("PLAYPCM_Reset"), 1u);
  EXPECT_EQ(host.Status(), ERR_NONE);
  EXPECT_EQ(gState._iChunkSamples.load(), 96);
  EXPECT_EQ(gState._iChunksPerFrame.load(), 12);
  EXPECT_EQ(gState._iAdjustSamples.load(), 0);
  EXPECT_EQ(gState._bStopProcessing.load(), 0);
  EXPECT_EQ(gState._dwTotalBytes.load(), 0u);
  EXPECT_EQ(gState._iBufferCount.load(), 0);
  EXPECT_EQ(gState._bEncoderOpen.load(), 0);
  EXPECT_EQ(gState._iAccumBytes, 0);
  EXPECT_EQ(gState._pAccumWrite, gState._pPcmAccum);
  EXPECT_EQ(gState._iSpeed.load(), 4);
  EXPECT_EQ(gState._bRecord.load(), 1);
  EXPECT_EQ(gState._bMuxEnable.load(), 1);
  EXPECT_EQ(gState._iSyncOffset.load(), -3);
  EXPECT_EQ(gState._bMonitorLag.load(), 0);
  EXPECT_EQ(gState._bLostTime.load(), 0);
  EXPECT_EQ(gState._dwLostTime.load(), 0u);
  EXPECT_EQ(gState._iMuteFrames.load(), 0);
  EXPECT_EQ(gState._bErrorStop.load(), 0);
  // The failed start leaves the capture not running and the stop event as
  // it was.
  EXPECT_EQ(gState._bSoundCardRunning.load(), 0);
  EXPECT_EQ(PlatWaitForSingleObject(gState._hStopEvent, 0), PLAT_WAIT_OBJECT_0);
}

/* Whatever a field of a capture holds before, a start leaves it at its
 * start value: every group's capture part is spoiled (all but the
 * control's, which says whether a capture runs), and after a start that
 * fails at the device each part holds the bytes of a fresh one. */
TEST_F(StartCaptureTest, EveryFieldOfEveryGroupBeginsAtItsStartValue) {
  using state_groups::HoldsStartValues;
  using state_groups::Spoil;
  Host host;
  OpenOk(host);
  FailSoundCardStart();
  uint8_t *const block = gState._pPcmAccum;
  Spoil<SoundCardPerCapture>(gState);
  Spoil<FramerPerCapture>(gState);
  Spoil<DeliveryPerCapture>(gState);
  Spoil<DriftPerCapture>(gState);
  Spoil<MonitorPerCapture>(gState);

  StartParams start = Recording(1);
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START);
  EXPECT_EQ(gState._pAccumWrite, block);
  gState._pAccumWrite = nullptr; // compared as a fresh part has it
  EXPECT_TRUE(HoldsStartValues<SoundCardPerCapture>(gState)) << "sound card";
  EXPECT_TRUE(HoldsStartValues<FramerPerCapture>(gState)) << "framer";
  EXPECT_TRUE(HoldsStartValues<DeliveryPerCapture>(gState)) << "delivery";
  EXPECT_TRUE(HoldsStartValues<DriftPerCapture>(gState)) << "drift";
  EXPECT_TRUE(HoldsStartValues<MonitorPerCapture>(gState)) << "monitor";
  gState._pAccumWrite = block;
}

} // namespace
} // namespace ctl

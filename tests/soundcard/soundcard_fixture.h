/*
 * soundcard_fixture.h - the sound-card source over the scripted device:
 * capture memory of our own, a start with a chosen start-up delay, and the
 * worker's part (drain the ring, process each header) played by the test.
 */
#ifndef QUINDEL_TESTS_SOUNDCARD_SOUNDCARD_FIXTURE_H
#define QUINDEL_TESTS_SOUNDCARD_SOUNDCARD_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/soundcard.h"
#include "capture/soundcard_internal.h"
#include "fakes/fake_calls.h"
#include "soundcard/scripted_wavein.h"
#include "soundcard/soundcard_seams.h"
#include "state/capture_state.h"

class SoundCardTest : public ::testing::Test {
protected:
  static constexpr uint32_t kFull = kWaveBufferBytes;

  void SetUp() override {
    fakes::Reset();
    scripted::Reset();
    seams::Reset();
    headerBlock_.assign(kWaveHdrBytes, 0xCD);
    dataBlock_.assign(kWaveDataBytes, 0);
    gState._waveHdrBlock.pData = headerBlock_.data();
    gState._waveDataBlock.pData = dataBlock_.data();
    gState._hWaveIn = nullptr;
    gState._bStopCapture = 1;
    gState.ResetCapture();        // a capture's start values, as StartCapture leaves them
    gState._dwWorkerThreadId = 0; // no worker: posts go nowhere
    gState._iPlayMode = 0;
    gSettings.SoundSleep = 0;
  }

  void TearDown() override {
    // The start's delivery watch ends with the test: left running, it could
    // first look at the tick after the next test's reset and report that
    // test's device lost.
    StopDeliveryWatch();
    gState._waveHdrBlock.pData = nullptr;
    gState._waveDataBlock.pData = nullptr;
    gState._hWaveIn = nullptr;
  }

  /* StartCapture's sound-card steps: ring reset, prepare, start. */
  uint32_t Start(int32_t startDelayMs = 0) {
    PCMREC_ResetRing();
    PCMREC_Prepare(startDelayMs, 0);
    return PCMREC_Start(0x1234, 128);
  }

  PlatWaveHdr *Header(int i) { return gState._pWaveHdr[i]; }
  const uint8_t *Data(int i) {
    return dataBlock_.data() + static_cast<size_t>(kWaveBufferBytes) * i;
  }

  /* The worker's WM_CAPTURE_DATA drain: every header in the ring. */
  int Drain() {
    int n = 0;
    while (PlatWaveHdr *h = PCMREC_PopHeader()) {
      PCMREC_ProcessHeader(h);
      ++n;
    }
    return n;
  }

  /* The device fills the oldest queued header, then the worker runs. */
  void CompleteAndProcess(uint32_t bytes = kFull) {
    ASSERT_TRUE(scripted::Complete(bytes));
    Drain();
  }

  static std::vector<std::string> ErrorLines() { return seams::LogLinesStartingWith("Error"); }

  std::vector<uint8_t> headerBlock_;
  std::vector<uint8_t> dataBlock_;
};

#endif

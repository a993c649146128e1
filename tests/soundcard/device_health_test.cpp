/*
 * device_health_test.cpp - a sound card that stops delivering ends the
 * capture with ERR_DEVICE_LOST: the delivery watch after 5000 ms without a
 * completion, and a re-queue the device refuses because it is gone
 * (MMSYSERR_NODRIVER). Other refusals of a re-queue are not a lost device.
 */
#include <chrono>
#include <thread>

#include "quindel.h"
#include "soundcard/soundcard_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class DeviceHealth : public SoundCardTest {
protected:
  void SetUp() override {
    SoundCardTest::SetUp();
    gState._iCaptureStatus = ERR_NONE;
  }
  void TearDown() override {
    if (gState._hWaveIn != nullptr)
      PCMREC_Stop();
    SoundCardTest::TearDown();
  }

  static bool WaitForErrorStop(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (fakes::CountOf("RequestErrorStop") == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fakes::CountOf("RequestErrorStop") != 0;
  }
};

TEST_F(DeviceHealth, ADeviceSilentForFiveSecondsIsLost) {
  seams::OpenLog();
  const auto begin = Clock::now();
  ASSERT_EQ(Start(), 0u);
  ASSERT_TRUE(WaitForErrorStop(std::chrono::seconds(8)));
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(4990));
  EXPECT_EQ(gState._iCaptureStatus.load(), ERR_DEVICE_LOST);
  EXPECT_THAT(seams::LogLines(),
              ::testing::Contains("Error!!! Device lost: no buffer completed for 5000 ms\n"));
}

/* Completions a second apart (a slow start, then a slow device) keep the
 * watch quiet; a stop ends it at once. */
TEST_F(DeviceHealth, CompletionsKeepTheWatchQuietAndTheStopEndsIt) {
  ASSERT_EQ(Start(), 0u);
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    CompleteAndProcess();
  }
  const auto begin = Clock::now();
  PCMREC_Stop();
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(500));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(fakes::CountOf("RequestErrorStop"), 0u);
  EXPECT_EQ(gState._iCaptureStatus.load(), ERR_NONE);
}

struct RequeueCase {
  const char *name;
  int64_t result;
  bool lost;
};

TEST_F(DeviceHealth, ARequeueRefusedForNoDriverIsALostDevice) {
  const RequeueCase cases[] = {{"no driver", PLAT_MMSYSERR_NODRIVER, true},
                               {"no memory", PLAT_MMSYSERR_NOMEM, false},
                               {"still playing", PLAT_WAVERR_STILLPLAYING, false}};
  for (const RequeueCase &c : cases) {
    SetUp();
    ASSERT_EQ(Start(), 0u);
    fakes::Script("waveInAddBuffer", {c.result});
    CompleteAndProcess();
    EXPECT_EQ(fakes::CountOf("RequestErrorStop"), c.lost ? 1u : 0u) << c.name;
    EXPECT_EQ(gState._iCaptureStatus.load(), c.lost ? ERR_DEVICE_LOST : ERR_NONE) << c.name;
    EXPECT_EQ(seams::Chunks().size(), 240u) << c.name << ": the buffer was handed on first";
    PCMREC_Stop();
  }
}

/* A failure the capture reported first (a refused frame) stays. */
TEST_F(DeviceHealth, ALostDeviceKeepsAnEarlierFailure) {
  ASSERT_EQ(Start(), 0u);
  gState._iCaptureStatus = ERR_MUX;
  fakes::Script("waveInAddBuffer", {PLAT_MMSYSERR_NODRIVER});
  CompleteAndProcess();
  EXPECT_EQ(fakes::CountOf("RequestErrorStop"), 1u);
  EXPECT_EQ(gState._iCaptureStatus.load(), ERR_MUX);
}

} // namespace

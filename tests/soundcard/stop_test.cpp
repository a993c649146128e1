/*
 * stop_test.cpp - the stop sequence: the callback's acknowledgment, the
 * device stopped, reset and closed, and a stop that always finishes, even
 * on a device that completes nothing more.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "soundcard/soundcard_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

/* Runs PCMREC_Stop on a thread of its own, as the worker does. */
class StopOnWorker {
public:
  StopOnWorker()
      : thread_([this] {
          PCMREC_Stop();
          done_ = true;
        }) {}
  ~StopOnWorker() { thread_.join(); }
  bool Done() const { return done_; }

private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void WaitUntil(const std::function<bool()> &condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<std::string> DeviceOpsAfterStart() {
  std::vector<std::string> ops;
  for (const std::string &op : fakes::Ops())
    if (op == "waveInStop" || op == "waveInReset" || op == "waveInClose" || op == "ENCODER_Close" ||
        op == "waveInAddBuffer")
      ops.push_back(op);
  return ops;
}

TEST_F(SoundCardTest, AStopWhileRecordingWaitsForACompletionThenClosesTheDevice) {
  seams::OpenLog();
  ASSERT_EQ(Start(), 0u);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(scripted::Complete(kFull)); // headers 0..2 wait in the ring
  fakes::Reset();
  gState._iPlayMode = 2;
  {
    StopOnWorker worker;
    WaitUntil([] { return gState._bStopCapture.load() == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(worker.Done()) << "the stop must wait for a completion";
    EXPECT_EQ(gState._iPlayMode.load(), 0);
    ASSERT_TRUE(scripted::Complete(kFull)); // header 3 sees the flag
    WaitUntil([&worker] { return worker.Done(); });
    EXPECT_TRUE(worker.Done());
  }
  EXPECT_EQ(gState._bCallbackIdle.load(), 1);
  EXPECT_THAT(DeviceOpsAfterStart(),
              ::testing::ElementsAre("waveInStop", "waveInReset", "waveInClose", "ENCODER_Close"));
  EXPECT_EQ(fakes::CountOf("waveInUnprepareHeader"), static_cast<size_t>(kWaveBuffers));
  for (int i = 0; i < kWaveBuffers; ++i)
    EXPECT_EQ(Header(i)->dwFlags & (PLAT_WHDR_PREPARED | PLAT_WHDR_INQUEUE), 0u) << i;
  EXPECT_FALSE(scripted::IsOpen());
  EXPECT_EQ(gState._hWaveIn, nullptr);
  EXPECT_TRUE(seams::LogWasClosed());
  EXPECT_THAT(seams::LogLines(), Contains("PCMREC_Stop\n"));
  EXPECT_THAT(ErrorLines(), IsEmpty());

  // Headers left in the ring are neither passed on nor queued again: the
  // stop has emptied it, so that a WM_CAPTURE_DATA handled after the stop
  // cannot meet the next start's reset of the ring.
  const size_t chunks = seams::Chunks().size();
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(seams::Chunks().size(), chunks);
  EXPECT_EQ(fakes::CountOf("waveInAddBuffer"), 0u);
  EXPECT_EQ(gState._iBufferCount.load(), 3) << "the reset's completions are not counted";
}

TEST_F(SoundCardTest, AStopOnADeviceThatCompletesNothingStillClosesIt) {
  seams::OpenLog();
  ASSERT_EQ(Start(), 0u);
  const auto begin = std::chrono::steady_clock::now();
  PCMREC_Stop();
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_THAT(ErrorLines(), Contains("Error!!! Stop: no completion within 1500 ms\n"));
  EXPECT_FALSE(scripted::IsOpen());
  EXPECT_EQ(gState._hWaveIn, nullptr);
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), 1u);
}

TEST_F(SoundCardTest, AStopOnADeadDeviceFinishesWithinItsBounds) {
  seams::OpenLog();
  ASSERT_EQ(Start(), 0u);
  scripted::SetKeepsHeadersOnReset(true);
  const auto begin = std::chrono::steady_clock::now();
  PCMREC_Stop();
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_THAT(ErrorLines(), Contains("Error!!! Stop: header  0 not done after the reset\n"));
  EXPECT_THAT(ErrorLines(), Contains("Error!!! waveInClose:  33\n"));
  EXPECT_EQ(gState._hWaveIn, nullptr);
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), 1u);
  EXPECT_TRUE(seams::LogWasClosed());
}

} // namespace

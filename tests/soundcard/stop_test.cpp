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

/* The stop stops the device while completions are still taken (the buffer
 * being filled comes back with what it holds), then raises the flag and
 * resets it: the reset's completions acknowledge the flag at once, so the
 * stop does not wait for a buffer time. The buffers still in the ring, and
 * the partly filled one, reach the framer in whole chunks and are not
 * queued again; the encoder closes after them. */
TEST_F(SoundCardTest, AStopHandsOnEveryCompletedBufferThenClosesTheDevice) {
  seams::OpenLog();
  ASSERT_EQ(Start(), 0u);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(scripted::Complete(kFull)); // headers 0..2 wait in the ring
  fakes::Reset();
  gState._iPlayMode = 2;
  const auto begin = std::chrono::steady_clock::now();
  {
    StopOnWorker worker;
    WaitUntil([&worker] { return worker.Done(); });
    EXPECT_TRUE(worker.Done());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(400));
  EXPECT_EQ(gState._iPlayMode.load(), 0);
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

  // The three buffers went to the framer, in order, before the encoder
  // closed; the ring is empty, so that a WM_CAPTURE_DATA handled after the
  // stop cannot meet the next start's reset of the ring.
  const std::vector<seams::Chunk> chunks = seams::Chunks();
  ASSERT_EQ(chunks.size(), 3u * 240u);
  for (size_t k = 0; k < chunks.size(); ++k)
    ASSERT_EQ(chunks[k].data,
              reinterpret_cast<const uint8_t *>(Header(static_cast<int>(k / 240))->lpData) +
                  (k % 240) * 384)
        << k;
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(seams::Chunks().size(), chunks.size());
  EXPECT_EQ(fakes::CountOf("waveInAddBuffer"), 0u);
  EXPECT_EQ(gState._iBufferCount.load(), 3) << "the reset's completions are not counted";
}

/* The buffer being filled at the stop comes back with the device's stop,
 * after the flag: not counted, but its recorded bytes handed on in whole
 * chunks, the tail shorter than a chunk dropped. */
TEST_F(SoundCardTest, TheBufferBeingFilledAtTheStopIsHandedOnInWholeChunks) {
  ASSERT_EQ(Start(), 0u);
  CompleteAndProcess(); // header 0
  const size_t before = seams::Chunks().size();
  scripted::CompleteOnStop(10 * 384 + 100); // header 1, partly filled
  PCMREC_Stop();
  const std::vector<seams::Chunk> chunks = seams::Chunks();
  ASSERT_EQ(chunks.size(), before + 10);
  EXPECT_EQ(chunks[before].data, reinterpret_cast<const uint8_t *>(Header(1)->lpData));
  EXPECT_EQ(gState._iBufferCount.load(), 1);
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), 1u);
}

/* A stop before the device delivered anything: the reset's completions
 * acknowledge the flag, nothing is handed on. */
TEST_F(SoundCardTest, AStopOnADeviceThatCompletedNothingClosesItAtOnce) {
  seams::OpenLog();
  ASSERT_EQ(Start(), 0u);
  const auto begin = std::chrono::steady_clock::now();
  PCMREC_Stop();
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(took, std::chrono::milliseconds(400));
  EXPECT_THAT(ErrorLines(), IsEmpty());
  EXPECT_TRUE(seams::Chunks().empty());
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
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_THAT(ErrorLines(), Contains("Error!!! Stop: no completion within 1500 ms\n"));
  EXPECT_THAT(ErrorLines(), Contains("Error!!! Stop: header  0 not done after the reset\n"));
  EXPECT_THAT(ErrorLines(), Contains("Error!!! waveInClose:  33\n"));
  EXPECT_EQ(gState._hWaveIn, nullptr);
  EXPECT_EQ(fakes::CountOf("ENCODER_Close"), 1u);
  EXPECT_TRUE(seams::LogWasClosed());
}

} // namespace

/*
 * driver_capture_test.cpp - driver-mode captures through the exports, end
 * to end: the simulated capture card, the real encoder and multiplexer, the
 * POSIX platform with a settings file. The encoded stream is decoded with
 * libmpg123 and must be the card's tone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mpg123.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "control/settings.h"
#include "platform/platform.h"
#include "quindel.h"
#include "quindel_mux.h"
#include "sim_card.h"

namespace {

constexpr unsigned char kStream = 3;
constexpr double kToneHz = 1000.0;

/* What the multiplexer took for the stream, and when to refuse. */
struct MuxOutput {
  std::mutex lock;
  std::vector<uint8_t> bytes;
  std::atomic<int> buffers{0};
  int refuseAfter = -1; // refuse every buffer after this many; -1 never
};

int32_t TakeBuffer(void *context, unsigned char, const uint8_t *bytes, uint32_t count) {
  auto *out = static_cast<MuxOutput *>(context);
  if (out->refuseAfter >= 0 && out->buffers.load() >= out->refuseAfter)
    return 1;
  std::lock_guard<std::mutex> g(out->lock);
  out->bytes.insert(out->bytes.end(), bytes, bytes + count);
  out->buffers.fetch_add(1);
  return 0;
}

/* The stereo PCM of an MPEG audio stream, left channel only. */
std::vector<int16_t> DecodeLeft(const std::vector<uint8_t> &mpeg, long *rate) {
  std::vector<int16_t> left;
  mpg123_init();
  mpg123_handle *h = mpg123_new(nullptr, nullptr);
  EXPECT_NE(h, nullptr);
  if (!h)
    return left;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_open_feed(h);
  std::vector<unsigned char> pcm(1 << 16);
  size_t done = 0;
  int r = mpg123_decode(h, mpeg.data(), mpeg.size(), pcm.data(), pcm.size(), &done);
  int channels = 0, encoding = 0;
  for (;;) {
    if (r == MPG123_NEW_FORMAT)
      mpg123_getformat(h, rate, &channels, &encoding);
    const auto *s = reinterpret_cast<const int16_t *>(pcm.data());
    for (size_t i = 0; channels == 2 && i + 1 < done / 2; i += 2)
      left.push_back(s[i]);
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
      break;
    r = mpg123_decode(h, nullptr, 0, pcm.data(), pcm.size(), &done);
  }
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(encoding, MPG123_ENC_SIGNED_16);
  mpg123_delete(h);
  return left;
}

class DriverCapture : public ::testing::Test {
protected:
  void SetUp() override {
    // Named for the test and the process: ctest runs the tests at once.
    const std::string base = ::testing::TempDir() + "driver_capture_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                             std::to_string(getpid());
    registry_ = base + ".reg";
    dump_ = base + ".mp2";
    std::ofstream reg(registry_, std::ios::binary);
    reg << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_LOCAL_MACHINE\\" QUINDEL_DEFAULT_SETTINGS_KEY "]\r\n"
        << "\"FromSoundCard\"=dword:00000000\r\n"
        << "\"AudioBufferCount\"=dword:00000014\r\n" // 20
        << "\"AudioBufferSize\"=dword:00002400\r\n"  // 9216
        << "\"PlayPCM\"=dword:00000000\r\n"
        << "\"DumpAudioData\"=dword:00000000\r\n";
    reg.close();
    setenv("QUINDEL_REGISTRY", registry_.c_str(), 1);
    setenv("QUINDEL_PLAYBACK", "null", 1);
    setenv("QUINDEL_CARD", "tone:1000,ppm=300", 1);
    ASSERT_EQ(MxSetStreamCallback(kStream, TakeBuffer, &mux_), MX_OK);
    hostEvent_ = PlatCreateEvent();

    OpenParams open{};
    open.hDevice = reinterpret_cast<QuindelHandle>(0x1);
    open.pStatus = &status_;
    open.pThreadId = &threadId_;
    open.pChannel = &channel_;
    open.byMuxStream = kStream;
    ASSERT_EQ(QUINDEL_Open(&open), ERR_NONE);
    opened_ = true;
  }

  void TearDown() override {
    if (opened_) {
      EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
    }
    MxSetStreamCallback(kStream, nullptr, nullptr);
    PlatCloseHandle(hostEvent_);
    std::remove(registry_.c_str());
    std::remove(dump_.c_str());
    unsetenv("QUINDEL_CARD");
  }

  /* StartCapture, the buffers to the card and the wait loop. */
  void Start() {
    StartParams start{};
    start.bRecord = 1;
    start.iBitRate = 128;
    start.bMuxEnable = 1;
    start.pszDumpFile = dump_.c_str();
    status_ = -1;
    ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
    EXPECT_EQ(status_, ERR_NONE);
    ASSERT_EQ(QUINDEL_AddBuffers(), ERR_NONE);
    ASSERT_EQ(QUINDEL_StartWaitEvent(hostEvent_), ERR_NONE);
  }

  /* The capture's end as the host sees it: its event, then the status. */
  int32_t Ended() {
    EXPECT_EQ(PlatWaitForSingleObject(hostEvent_, 10000), PLAT_WAIT_OBJECT_0);
    return status_;
  }

  std::vector<uint8_t> Dump() const {
    std::ifstream in(dump_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string registry_, dump_;
  MuxOutput mux_;
  PlatHandle hostEvent_ = nullptr;
  int32_t status_ = -1;
  uint32_t threadId_ = 0;
  uint32_t channel_ = 2;
  bool opened_ = false;
};

TEST_F(DriverCapture, AUserStoppedCaptureEncodesTheCardsTone) {
  Start();
  PlatSleep(1500);
  uint32_t lost = 1;
  EXPECT_EQ(QUINDEL_AudioLostData(&lost), ERR_NONE);
  EXPECT_EQ(lost, 0u) << "the wait loop keeps the card supplied with buffers";
  EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
  EXPECT_EQ(Ended(), ERR_NONE);

  std::vector<uint8_t> stream;
  {
    std::lock_guard<std::mutex> g(mux_.lock);
    stream = mux_.bytes;
  }
  EXPECT_EQ(Dump(), stream) << "the dump file holds what the multiplexer took";
  // About 1.5 s of 26.1 ms frames, less the last part-filled frame.
  EXPECT_GE(mux_.buffers.load(), 40);
  EXPECT_LE(mux_.buffers.load(), 80);

  long rate = 0;
  const std::vector<int16_t> left = DecodeLeft(stream, &rate);
  EXPECT_EQ(rate, 44100);
  ASSERT_GT(left.size(), 44100u);
  // Skip the decoder's start-up; count rising zero crossings over 1 s.
  const size_t from = 4608, to = from + 44100;
  int crossings = 0;
  double energy = 0;
  for (size_t i = from; i < to; ++i) {
    crossings += (left[i - 1] < 0 && left[i] >= 0) ? 1 : 0;
    energy += (double)left[i] * left[i];
  }
  EXPECT_NEAR(crossings, kToneHz, 5.0);
  EXPECT_NEAR(std::sqrt(energy / (to - from)), 8000 / std::sqrt(2.0), 800.0);
}

TEST_F(DriverCapture, AnErrorStopEndsWith19) {
  Start();
  PlatSleep(300);
  EXPECT_EQ(QUINDEL_ErrorStopWaitEvent(), ERR_NONE);
  EXPECT_EQ(Ended(), ERR_CAPTURE_FAILED);
  EXPECT_GT(mux_.buffers.load(), 0);
  // The card was not stopped: Close stops it before releasing its buffers.
}

TEST_F(DriverCapture, AMultiplexerRefusalEndsWith19After61) {
  mux_.refuseAfter = 5;
  Start();
  EXPECT_EQ(Ended(), ERR_CAPTURE_FAILED) << "no stop from the host: the refusal ended it";
  EXPECT_EQ(mux_.buffers.load(), 5);
}

/* Close while the wait loop runs ends the capture before it releases the
 * buffers and events the loop uses. */
TEST_F(DriverCapture, ACloseDuringTheCaptureEndsItFirst) {
  Start();
  PlatSleep(300);
  EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  opened_ = false;
  EXPECT_EQ(PlatWaitForSingleObject(hostEvent_, 0), PLAT_WAIT_OBJECT_0);
  EXPECT_EQ(status_, ERR_NONE);
}

TEST_F(DriverCapture, TwoCapturesInARowEachRecord) {
  for (int capture = 0; capture < 2; ++capture) {
    PlatResetEvent(hostEvent_);
    const int before = mux_.buffers.load();
    Start();
    PlatSleep(300);
    EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
    EXPECT_EQ(Ended(), ERR_NONE) << "capture " << capture;
    EXPECT_GT(mux_.buffers.load() - before, 5) << "capture " << capture;
  }
}

} // namespace

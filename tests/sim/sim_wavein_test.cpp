/*
 * sim_wavein_test.cpp - the simulated sound card: completions on its sample
 * clock, the delivery jitter, stop and reset, the tone, the observers and
 * the open checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_control.h"

namespace {

// Drives the simulated wave-in device through its Plat calls and compares what the callback
// records with times computed from the sample rate. The fixture opens a device and queues its
// headers; each test then starts it, advances virtual time with SimRunFor and reads the log of
// messages. Time moves only as far as a test runs it, so completion times can be compared exactly,
// to the nanosecond. Log, sample data and headers are shared with the callback, so each Open needs
// a Close before the next one.
constexpr uint32_t kBytes = 92160;
constexpr uint32_t kFrames = kBytes / 4;

struct Delivered {
  uint32_t message;
  PlatWaveHdr *header;
  int64_t atNs;
  uint32_t thread;
};
std::vector<Delivered> gDelivered;

void PLAT_CALLBACK Record(PlatHandle, uint32_t message, uintptr_t, uintptr_t param1, uintptr_t) {
  gDelivered.push_back(
      {message, reinterpret_cast<PlatWaveHdr *>(param1), SimNowNs(), PlatGetCurrentThreadId()});
}

/* A device with n queued headers, not started. */
class SimWaveIn : public ::testing::Test {
protected:
  void Open(const SimConfig &config, int n) {
    gDelivered.clear();
    SimConfigure(config);
    PlatWaveFormat f{PLAT_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    ASSERT_EQ(PlatWaveInOpen(&dev, PLAT_WAVE_MAPPER, &f, Record, 0, PLAT_CALLBACK_FUNCTION),
              static_cast<uint32_t>(PLAT_MMSYSERR_NOERROR));
    // Both vectors get their full size before a pointer into them is handed out. The device keeps
    // those pointers, so resizing either vector while headers are queued would leave it writing to
    // freed memory.
    data.assign(static_cast<size_t>(n) * kBytes, 0);
    headers.assign(static_cast<size_t>(n), PlatWaveHdr{});
    for (int i = 0; i < n; ++i) {
      headers[i].lpData = reinterpret_cast<char *>(&data[static_cast<size_t>(i) * kBytes]);
      headers[i].dwBufferLength = kBytes;
      ASSERT_EQ(PlatWaveInPrepareHeader(dev, &headers[i], PLAT_WAVEHDR_SIZE), 0u);
      ASSERT_EQ(PlatWaveInAddBuffer(dev, &headers[i], PLAT_WAVEHDR_SIZE), 0u);
    }
  }
  // Reset hands back whatever is still queued, and the short run lets those deliveries happen.
  // Only then can the headers be unprepared and the device closed, since a close with a header
  // still queued is refused.
  void Close() {
    PlatWaveInReset(dev);
    SimRunFor(1);
    for (auto &h : headers)
      PlatWaveInUnprepareHeader(dev, &h, PLAT_WAVEHDR_SIZE);
    ASSERT_EQ(PlatWaveInClose(dev), 0u);
    SimSetWaveObserver({});
  }
  std::vector<Delivered> DataDeliveries() const {
    std::vector<Delivered> out;
    for (const auto &d : gDelivered)
      if (d.message == PLAT_WIM_DATA)
        out.push_back(d);
    return out;
  }
  PlatHandle dev = nullptr;
  std::vector<uint8_t> data;
  std::vector<PlatWaveHdr> headers;
};

// Each time is computed from the start, not from the previous completion, so rounding does not add
// up. At 0 ppm the first buffer ends after 23040 / 44100 s = 522.449 ms; at 1000 ppm the card runs
// faster and ends it after 521.927 ms.
int64_t CompletionNs(int64_t startNs, int k, double ppm) {
  return startNs + std::llround(static_cast<long double>(k) * kFrames * 1e9L /
                                (44100.0L * (1.0L + ppm * 1e-6L)));
}

TEST_F(SimWaveIn, CompletionsFollowTheSampleClockAndUnqueuedSamplesAreLost) {
  for (double ppm : {0.0, 1000.0, -500.0}) {
    SimConfig c;
    c.ppm = ppm;
    Open(c, 3);
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].message, static_cast<uint32_t>(PLAT_WIM_OPEN));
    EXPECT_EQ(gDelivered[0].thread, PlatGetCurrentThreadId()); // inside the open
    const int64_t start = SimNowNs();
    PlatWaveInStart(dev);
    // The three headers are full after about 1567 ms, and a fourth would need about 2090 ms, so
    // the device spends the rest of the run without a header.
    SimRunFor(2000.5);
    const auto got = DataDeliveries();
    ASSERT_EQ(got.size(), 3u) << ppm;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(got[k].header, &headers[k]);
      EXPECT_EQ(got[k].atNs, CompletionNs(start, k + 1, ppm)) << ppm;
      EXPECT_NE(got[k].thread, PlatGetCurrentThreadId());
      EXPECT_EQ(headers[k].dwBytesRecorded, kBytes);
      EXPECT_TRUE(headers[k].dwFlags & PLAT_WHDR_DONE);
    }
    const SimWaveStats s = SimGetWaveStats();
    EXPECT_EQ(s.completed, 3u);
    EXPECT_EQ(s.capturedFrames, 3u * kFrames);
    EXPECT_EQ(s.lostFrames, 0u); // counted once a header comes again
    PlatWaveInAddBuffer(dev, &headers[0], PLAT_WAVEHDR_SIZE);
    // At 0 ppm the device has taken 2000.5 * 44.1 = 88222 frames, of which 69120 fit the three
    // headers, so about 19102 are lost.
    const double taken = 2000.5 * 44.1 * (1 + ppm * 1e-6);
    EXPECT_NEAR(static_cast<double>(SimGetWaveStats().lostFrames), taken - 3 * kFrames, 1.0);
    Close();
    EXPECT_EQ(gDelivered.back().message, static_cast<uint32_t>(PLAT_WIM_CLOSE));
    EXPECT_EQ(gDelivered.back().thread, PlatGetCurrentThreadId());
  }
}

TEST_F(SimWaveIn, JitterDelaysDeliveriesInOrderAndReproducibly) {
  // Makes one complete run and returns how late each delivery was against the jitter-free clock.
  // Lateness is relative to the run's own start, so runs at different virtual times can be
  // compared.
  auto offsets = [this](uint64_t seed) {
    SimConfig c;
    c.jitterMs = 20;
    c.seed = seed;
    Open(c, 8);
    const int64_t start = SimNowNs();
    PlatWaveInStart(dev);
    // The eighth buffer is due at 4179.6 ms and may come 20 ms later; the run of 4214 ms covers
    // both.
    SimRunFor(8 * 523 + 30);
    std::vector<int64_t> late;
    const auto got = DataDeliveries();
    EXPECT_EQ(got.size(), 8u);
    for (size_t k = 0; k < got.size(); ++k) {
      late.push_back(got[k].atNs - CompletionNs(start, static_cast<int>(k) + 1, 0));
      EXPECT_GE(late.back(), 0);
      EXPECT_LE(late.back(), 20 * 1000000);
      if (k > 0) {
        EXPECT_GE(got[k].atNs, got[k - 1].atNs);
      }
    }
    Close();
    return late;
  };
  const auto a = offsets(7), b = offsets(7), c = offsets(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST_F(SimWaveIn, StopReturnsThePartialHeaderAndResetReturnsTheRestEmpty) {
  Open(SimConfig{}, 2);
  PlatWaveInStart(dev);
  SimRunFor(100);
  PlatWaveInStop(dev);
  EXPECT_TRUE(headers[0].dwFlags & PLAT_WHDR_DONE);
  // 100 ms at 44.1 frames per ms is 4410 frames of 4 bytes, 17640 bytes of the 92160.
  EXPECT_EQ(headers[0].dwBytesRecorded, 4410u * 4);
  EXPECT_FALSE(headers[1].dwFlags & PLAT_WHDR_DONE);
  // Stop gave back only the header being filled. The second is still queued, so the close is
  // refused until the reset returns it.
  EXPECT_EQ(PlatWaveInClose(dev), static_cast<uint32_t>(PLAT_WAVERR_STILLPLAYING));
  PlatWaveInReset(dev);
  EXPECT_TRUE(headers[1].dwFlags & PLAT_WHDR_DONE);
  EXPECT_EQ(headers[1].dwBytesRecorded, 0u);
  // The flags are set as soon as reset returns, but the callback runs on another thread and gets
  // its turn when virtual time advances.
  SimRunFor(1);
  EXPECT_EQ(DataDeliveries().size(), 2u);
  Close();
}

TEST_F(SimWaveIn, ToneIsASineOnTheDevicesSampleCount) {
  SimConfig c;
  c.toneHz = 441;
  c.ppm = 300;
  Open(c, 1);
  PlatWaveInStart(dev);
  SimRunFor(600);
  ASSERT_EQ(DataDeliveries().size(), 1u);
  const auto *s = reinterpret_cast<const int16_t *>(data.data());
  // 441 Hz is 100 samples per cycle: 25 is the peak of 8000, 50 a zero crossing, 77 gives -7937,
  // and 23039 is the buffer's last frame. The 300 ppm does not enter the expected value, because
  // the phase follows the sample index and not the time.
  for (int i : {0, 25, 50, 77, 23039}) {
    const auto want =
        static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * 441 * i / 44100)));
    EXPECT_EQ(s[2 * i], want) << i;
    EXPECT_EQ(s[2 * i + 1], want) << i;
  }
  Close();
}

TEST_F(SimWaveIn, ObserversSeeStartCompletionAndRequeue) {
  int64_t started = -1;
  std::vector<int64_t> completed, requeued;
  SimWaveObserver o;
  o.onStart = [&](int64_t ns) { started = ns; };
  o.onComplete = [&](const PlatWaveHdr *, uint32_t bytes, int64_t ns) {
    EXPECT_EQ(bytes, kBytes);
    completed.push_back(ns);
  };
  o.onRequeue = [&](const PlatWaveHdr *, uint32_t, int64_t ns) { requeued.push_back(ns); };
  SimSetWaveObserver(o);
  Open(SimConfig{}, 2);
  PlatWaveInStart(dev);
  EXPECT_EQ(started, SimNowNs());
  SimRunFor(600);
  PlatWaveInAddBuffer(dev, &headers[0], PLAT_WAVEHDR_SIZE);
  EXPECT_EQ(completed, std::vector<int64_t>{CompletionNs(started, 1, 0)});
  // The requeue reports when the buffer was completed, at about 522 ms, and not the moment it was
  // queued again, at 600 ms.
  EXPECT_EQ(requeued, completed);
  EXPECT_EQ(SimGetWaveStats().requeued, 1u);
  // Removed before Close, so that the partly filled header its reset returns cannot reach
  // onComplete, which expects a full buffer.
  SimSetWaveObserver({});
  Close();
}

TEST(SimWaveInOpen, RefusesOtherFormatsAndASecondOpen) {
  PlatHandle dev = nullptr, other = nullptr;
  PlatWaveFormat mono{PLAT_WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  EXPECT_EQ(PlatWaveInOpen(&dev, PLAT_WAVE_MAPPER, &mono, Record, 0, PLAT_CALLBACK_FUNCTION),
            static_cast<uint32_t>(PLAT_WAVERR_BADFORMAT));
  PlatWaveFormat f{PLAT_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  ASSERT_EQ(PlatWaveInOpen(&dev, PLAT_WAVE_MAPPER, &f, Record, 0, PLAT_CALLBACK_FUNCTION), 0u);
  EXPECT_EQ(PlatWaveInOpen(&other, PLAT_WAVE_MAPPER, &f, Record, 0, PLAT_CALLBACK_FUNCTION),
            static_cast<uint32_t>(PLAT_MMSYSERR_ALLOCATED));
  EXPECT_EQ(PlatWaveInClose(dev), 0u);
  // The handle is dead after the close, so using it gives an error code.
  EXPECT_EQ(PlatWaveInStart(dev), static_cast<uint32_t>(PLAT_MMSYSERR_INVALHANDLE));
}

} // namespace

/*
 * card_test.cpp - the simulated capture card on the simulated platform's
 * virtual clock: buffer order and contents, the card's rate and clock
 * error, the stop, lost data and the configuration.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sim/sim_control.h"
#include "sim_card.h"
#include "support/case_name.h"

namespace {

/* One buffer of the host's, with its event. */
struct HostBuffer {
  explicit HostBuffer(uint32_t bytes) : data(bytes, 0xEE) { ov.hEvent = PlatCreateEvent(); }
  ~HostBuffer() {
    QBT_StopCapture(nullptr, 0); // the card never writes into a buffer that is gone
    PlatCloseHandle(ov.hEvent);
  }
  HostBuffer(const HostBuffer &) = delete;
  HostBuffer &operator=(const HostBuffer &) = delete;

  int32_t Add() {
    PlatResetEvent(ov.hEvent);
    return QBT_AddBuffer(nullptr, 0, 0, 1, data.data(), (uint32_t)data.size(), &ov);
  }
  bool Wait(uint32_t ms = PLAT_INFINITE) {
    return PlatWaitForSingleObject(ov.hEvent, ms) == PLAT_WAIT_OBJECT_0;
  }
  int32_t Result(uint32_t *bytes) { return QBT_GetOverlappedResult(&ov, 1, bytes); }
  int16_t Left(size_t frame) const {
    return (int16_t)(uint16_t)(data[frame * 4] | (data[frame * 4 + 1] << 8));
  }
  int16_t Right(size_t frame) const {
    return (int16_t)(uint16_t)(data[frame * 4 + 2] | (data[frame * 4 + 3] << 8));
  }

  std::vector<uint8_t> data;
  DriverOverlapped ov{};
};

int16_t Tone(double hz, uint64_t frame) {
  double cycles = frame * hz / 44100.0;
  cycles -= std::floor(cycles);
  return (int16_t)std::lround(8000.0 * std::sin(6.283185307179586 * cycles));
}

uint32_t StatusWord(int word, uint32_t queryWord16 = 1) {
  CaptureStatusRecord query{}, status{};
  query.dwWord[16] = queryWord16;
  status.dwWord[16] = 0xABCD;
  EXPECT_EQ(QBT_GetCaptureStatus(nullptr, 0, &query, &status), 0);
  return status.dwWord[word];
}

class Card : public ::testing::Test {
protected:
  void SetUp() override {
    SimConfigure(SimConfig{});
    CHIPCTL_InitAudioDAC(nullptr); // arms the card after the last test's stop
  }
  void TearDown() override {
    QBT_StopCapture(nullptr, 0);
    unsetenv("QUINDEL_CARD");
  }
  static void Use(const char *config) { setenv("QUINDEL_CARD", config, 1); }
};

TEST_F(Card, FillsTheBuffersInOrderWithOneUnbrokenTone) {
  Use("tone:440");
  HostBuffer a(4096), b(4096);
  const double start = SimNowMs();
  ASSERT_EQ(a.Add(), 1);
  ASSERT_EQ(b.Add(), 1);
  ASSERT_TRUE(b.Wait());
  EXPECT_TRUE(a.Wait(0)) << "the first buffer handed over is filled first";
  EXPECT_NEAR(SimNowMs() - start, 2048 / 44.1, 1.5);
  for (HostBuffer *h : {&a, &b}) {
    uint32_t bytes = 0;
    EXPECT_EQ(h->Result(&bytes), QBT_RESULT_DONE);
    EXPECT_EQ(bytes, 4096u);
  }
  for (size_t f = 0; f < 1024; ++f) {
    ASSERT_EQ(a.Left(f), Tone(440, f)) << "frame " << f;
    ASSERT_EQ(a.Right(f), a.Left(f));
    ASSERT_EQ(b.Left(f), Tone(440, 1024 + f)) << "frame " << 1024 + f;
  }
}

/* Buffers handed back as soon as they complete: the card delivers its
 * 44100 x (1 + ppm / 1e6) frames per second of the tick clock. */
class CardRate : public Card, public ::testing::WithParamInterface<double> {};

TEST_P(CardRate, DeliversAtTheChosenClockError) {
  const double ppm = GetParam();
  Use(("tone,ppm=" + std::to_string(ppm)).c_str());
  std::vector<HostBuffer *> ring;
  for (int i = 0; i < 4; ++i)
    ring.push_back(new HostBuffer(4412)); // 1103 frames, about 25 ms
  for (HostBuffer *h : ring)
    ASSERT_EQ(h->Add(), 1);
  const double start = SimNowMs();
  uint64_t frames = 0;
  for (size_t i = 0; SimNowMs() - start < 20000.0; i = (i + 1) % ring.size()) {
    uint32_t bytes = 0;
    ASSERT_TRUE(ring[i]->Wait());
    ASSERT_EQ(ring[i]->Result(&bytes), QBT_RESULT_DONE);
    frames += bytes / 4;
    ASSERT_EQ(ring[i]->Add(), 1);
  }
  const double expected = (SimNowMs() - start) * 44.1 * (1 + ppm / 1e6);
  // Within a buffer and a tick; 2000 ppm over 20 s is 1764 frames, more
  // than that, so the cases differ.
  EXPECT_NEAR((double)frames, expected, 1103 + 45) << "within a buffer and a tick";
  EXPECT_EQ(StatusWord(SIMCARD_WORD_LOST), 0u) << "a buffer was always queued";
  for (HostBuffer *h : ring)
    delete h;
}

INSTANTIATE_TEST_SUITE_P(Ppm, CardRate, ::testing::Values(0.0, 2000.0, -2000.0), PrintedCaseName());

/* The card's interrupt: buffers shorter than its period complete together,
 * as many as are full within one period, the newest queued one left to
 * take what comes while the others are handed back; a longer buffer
 * completes alone when it is full. */
struct CompletionCase {
  const char *name;
  uint32_t bytes;    // of each buffer
  size_t ring;       // buffers the host keeps queued
  size_t together;   // buffers that complete at one interrupt
  double intervalMs; // between two interrupts
};

void PrintTo(const CompletionCase &c, std::ostream *os) {
  *os << c.name;
}

class CardCompletions : public Card, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CardCompletions, ComeOncePerPeriodWithTheToneUnbroken) {
  const CompletionCase c = GetParam();
  Use("tone:1000");
  std::vector<HostBuffer *> ring;
  for (size_t i = 0; i < c.ring; ++i)
    ring.push_back(new HostBuffer(c.bytes));
  const double start = SimNowMs();
  for (HostBuffer *h : ring)
    ASSERT_EQ(h->Add(), 1);
  const uint32_t frames = c.bytes / 4;
  std::vector<double> at; // when each buffer came back
  uint64_t position = 0;  // of the tone, in sample frames
  for (size_t n = 0; SimNowMs() - start < 3000.0; ++n) {
    HostBuffer &h = *ring[n % ring.size()];
    ASSERT_TRUE(h.Wait());
    at.push_back(SimNowMs() - start);
    uint32_t bytes = 0;
    ASSERT_EQ(h.Result(&bytes), QBT_RESULT_DONE);
    ASSERT_EQ(bytes, c.bytes);
    for (uint32_t f = 0; f < frames; ++f)
      ASSERT_EQ(h.Left(f), Tone(1000, position + f)) << "buffer " << n << " frame " << f;
    position += frames;
    ASSERT_EQ(h.Add(), 1);
  }
  EXPECT_EQ(StatusWord(SIMCARD_WORD_LOST), 0u) << "a buffer was always queued";

  // Group the completions by the instant they came.
  std::vector<std::pair<double, size_t>> interrupts;
  for (double t : at)
    if (interrupts.empty() || t != interrupts.back().first)
      interrupts.emplace_back(t, 1);
    else
      ++interrupts.back().second;
  const double perBuffer = frames / 44.1;
  for (size_t k = 1; k + 1 < interrupts.size(); ++k) {
    EXPECT_EQ(interrupts[k].second, c.together) << "interrupt at " << interrupts[k].first << " ms";
    EXPECT_NEAR(interrupts[k].first - interrupts[k - 1].first, c.intervalMs, 1.5)
        << "interrupt at " << interrupts[k].first << " ms";
  }
  // Each buffer comes back at the latest one period after it was full, the
  // last of an interrupt within a tick of it.
  for (size_t n = 0; n < at.size(); ++n) {
    const double full = (n + 1) * perBuffer;
    EXPECT_GE(at[n], full - 0.01) << "buffer " << n << " came back before it was full";
    EXPECT_LE(at[n], full + 110.0) << "buffer " << n;
  }
  for (HostBuffer *h : ring)
    delete h;
}

INSTANTIATE_TEST_SUITE_P(Buffers, CardCompletions,
                         ::testing::Values(
                             // 52.2 ms each: two at a time, about every 104 ms.
                             CompletionCase{"default_9216_bytes", 9216, 20, 2, 2 * 2304 / 44.1},
                             // 23.2 ms each: four fit in one period.
                             CompletionCase{"short_4096_bytes", 4096, 20, 4, 4 * 1024 / 44.1},
                             // 200 ms each, longer than the period: one at a time when full.
                             CompletionCase{"long_35280_bytes", 35280, 4, 1, 200.0},
                             // Two queued: the newest is never waited for, so one at a time.
                             CompletionCase{"two_queued_9216_bytes", 9216, 2, 1, 2304 / 44.1}),
                         [](const auto &info) { return CaseName(info.param.name); });

TEST_F(Card, AStopCompletesEveryQueuedBufferWithTheBytesSoFar) {
  HostBuffer a(44100 * 4), b(4096), c(4096);
  ASSERT_EQ(a.Add(), 1);
  ASSERT_EQ(b.Add(), 1);
  ASSERT_EQ(c.Add(), 1);
  SimRunFor(100);
  EXPECT_EQ(StatusWord(SIMCARD_WORD_RUNNING), 1u);
  EXPECT_EQ(StatusWord(SIMCARD_WORD_QUEUED), 3u);
  const double stopped = SimNowMs();
  EXPECT_EQ(QBT_StopCapture(nullptr, 0), 0);
  EXPECT_EQ(SimNowMs(), stopped) << "the filling thread ends at once, not at its next wake";

  uint32_t bytes = 7;
  ASSERT_TRUE(a.Wait(0));
  EXPECT_EQ(a.Result(&bytes), QBT_RESULT_LAST);
  EXPECT_NEAR(bytes / 4.0, 100 * 44.1, 45.0);
  EXPECT_EQ(bytes % 4, 0u);
  for (HostBuffer *h : {&b, &c}) {
    ASSERT_TRUE(h->Wait(0));
    EXPECT_EQ(h->Result(&bytes), QBT_RESULT_LAST);
    EXPECT_EQ(bytes, 0u);
  }
  EXPECT_EQ(StatusWord(SIMCARD_WORD_RUNNING), 0u);
  EXPECT_EQ(StatusWord(SIMCARD_WORD_QUEUED), 0u);

  EXPECT_EQ(b.Add(), 0) << "a stopped card takes no buffer";
  CHIPCTL_InitAudioDAC(nullptr);
  EXPECT_EQ(b.Add(), 1) << "the DAC initialisation arms it again";
}

TEST_F(Card, FramesThatFindNoBufferAreCountedAsLost) {
  HostBuffer a(4096);
  const double start = SimNowMs();
  ASSERT_EQ(a.Add(), 1);
  ASSERT_TRUE(a.Wait());
  EXPECT_LE(StatusWord(SIMCARD_WORD_LOST), 45u * 4) << "at most the tick the buffer filled in";
  SimRunFor(200);
  const uint32_t lost = StatusWord(SIMCARD_WORD_LOST);
  EXPECT_EQ(lost % 4, 0u);
  EXPECT_NEAR(lost / 4.0, (SimNowMs() - start) * 44.1 - 1024, 45.0);
  EXPECT_EQ(StatusWord(SIMCARD_WORD_LOST, 0), 0xABCDu) << "word 16 answers only its query";
  EXPECT_EQ(StatusWord(SIMCARD_WORD_COMPLETED), 1u);

  ASSERT_EQ(a.Add(), 1);
  SimRunFor(10);
  EXPECT_EQ(StatusWord(SIMCARD_WORD_LOST), lost) << "nothing lost while a buffer is queued";
}

TEST_F(Card, ABufferQueuedWhileNoneWasIsFilledFromItsStartAndCompletesWhenFull) {
  Use("tone:1000");
  HostBuffer a(4096);
  ASSERT_EQ(a.Add(), 1);
  ASSERT_TRUE(a.Wait());
  SimRunFor(190); // into the card's wait with nothing queued
  const uint32_t lost = StatusWord(SIMCARD_WORD_LOST);
  ASSERT_GT(lost, 0u);
  const double added = SimNowMs();
  ASSERT_EQ(a.Add(), 1);
  ASSERT_TRUE(a.Wait());
  EXPECT_NEAR(SimNowMs() - added, 1024 / 44.1, 1.5) << "completed when full, not a period on";
  EXPECT_LE(StatusWord(SIMCARD_WORD_LOST) - lost, 45u * 4) << "at most the tick it filled in";
  const uint64_t first = 1024 + lost / 4; // the frame due when the buffer came
  for (uint32_t f = 0; f < 1024; ++f)
    ASSERT_EQ(a.Left(f), Tone(1000, first + f)) << "frame " << f;
}

TEST_F(Card, RefusesWhatItCannotFill) {
  Use("fail-add=3");
  HostBuffer a(4096), b(4096), c(4096), d(4096);
  EXPECT_EQ(a.Add(), 1);
  EXPECT_EQ(a.Add(), 0) << "already queued";
  EXPECT_EQ(b.Add(), 0) << "the third add of the run";
  EXPECT_EQ(b.Add(), 1);
  EXPECT_EQ(QBT_AddBuffer(nullptr, 0, 0, 1, nullptr, 4096, &c.ov), 0);
  EXPECT_EQ(QBT_AddBuffer(nullptr, 0, 0, 1, c.data.data(), 3, &c.ov), 0);
  DriverOverlapped noEvent{};
  EXPECT_EQ(QBT_AddBuffer(nullptr, 0, 0, 1, c.data.data(), 4096, &noEvent), 0);
  uint32_t bytes = 0;
  EXPECT_EQ(QBT_GetOverlappedResult(&d.ov, 1, &bytes), SIMCARD_INVALID) << "never handed over";
  EXPECT_EQ(QBT_GetOverlappedResult(&b.ov, 0, &bytes), SIMCARD_INCOMPLETE);
}

/* A 16-bit WAV file at 44100 Hz of `frames` sample frames: frame f has
 * Sample(f, 0) on the left (or its only) channel and Sample(f, 1) on the
 * right. */
int16_t Sample(uint32_t f, int channel) {
  return channel == 0 ? (int16_t)(f * 100 - 15000) : (int16_t)(9000 - f * 37);
}

std::string WriteWav(const std::string &name, uint16_t channels, uint32_t frames) {
  const std::string path = ::testing::TempDir() + name + std::to_string(getpid()) + ".wav";
  const uint32_t blockAlign = 2u * channels;
  const uint32_t byteRate = 44100u * blockAlign;
  const uint32_t dataBytes = frames * blockAlign;
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                              'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};
  auto put = [&wav](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      wav.push_back((uint8_t)(value >> (8 * i)));
  };
  put(channels, 2);
  put(44100, 4);
  put(byteRate, 4);
  put(blockAlign, 2);
  put(16, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  put(dataBytes, 4);
  for (uint32_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      put((uint16_t)Sample(f, c), 2);
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file) {
    std::fwrite(wav.data(), 1, wav.size(), file);
    std::fclose(file);
  }
  return path;
}

struct WavCase {
  const char *name;
  uint16_t channels;
};

void PrintTo(const WavCase &c, std::ostream *os) {
  *os << c.name;
}

class CardWav : public Card, public ::testing::WithParamInterface<WavCase> {};

TEST_P(CardWav, PlaysAWavFileInALoopWithEachChannelInItsPlace) {
  const WavCase c = GetParam();
  const uint32_t frames = 300;
  const std::string path = WriteWav(std::string("card_test_") + c.name + "_", c.channels, frames);
  Use(("wav:" + path).c_str());
  HostBuffer a(4096);
  ASSERT_EQ(a.Add(), 1);
  ASSERT_TRUE(a.Wait());
  for (size_t f = 0; f < 1024; ++f) {
    const uint32_t at = (uint32_t)(f % frames);
    ASSERT_EQ(a.Left(f), Sample(at, 0)) << c.name << " frame " << f;
    // Mono goes to both channels; stereo keeps its right channel there.
    ASSERT_EQ(a.Right(f), Sample(at, c.channels == 1 ? 0 : 1)) << c.name << " frame " << f;
  }
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Channels, CardWav,
                         ::testing::Values(WavCase{"mono", 1}, WavCase{"stereo", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

/*
 * card_run.cpp - the card's clock and its filling thread.
 *
 * The run's sample frames fall due at 44100 x (1 + ppm / 1e6) per second of
 * tick time since the run's first buffer. At each wake the thread writes
 * the frames due into the oldest queued buffers, completes every buffer that
 * is full (result 0), and counts as lost the frames that fall due while no
 * buffer is queued. It then sleeps until the oldest buffer will be full, at
 * most 100 ms (10 ms while no buffer is queued, so that one queued then is
 * filled from its start), and ends when its run is no longer the card's:
 * it wakes about once per buffer, as a card's interrupt does.
 */
#include <algorithm>
#include <cmath>

#include "card_internal.h"

namespace {
constexpr uint32_t kIdleSleepMs = 10; // no buffer queued
constexpr uint32_t kMaxSleepMs = 100; // the longest wait for a buffer to be full

double FramesPerMs(const CardConfig &config) {
  return kCardFramesPerSecond / 1000.0 * (1.0 + config.dPpm / 1e6);
}
} // namespace

CardState &Card() {
  static CardState *card = [] {
    auto *c = new CardState; // never freed: the filling thread may outlive exit
    PlatInitializeCriticalSection(&c->cs);
    return c;
  }();
  return *card;
}

void CompleteHead(CardState &card, int32_t result) {
  CardRequest &req = card.aQueue[card.dwHead];
  DriverOverlapped *ov = req.pOverlapped;
  ov->dwDriver[kWordResult] = static_cast<uint32_t>(result);
  ov->dwDriver[kWordBytes] = req.dwFilled * 4;
  ov->dwDriver[kWordState] = kBufferDone;
  req = CardRequest{};
  card.dwHead = (card.dwHead + 1) % SIMCARD_QUEUE_SLOTS;
  --card.dwQueued;
  ++card.dwCompleted;
  PlatSetEvent(ov->hEvent);
}

uint32_t AdvanceRun(CardState &card) {
  const uint32_t now = PlatGetTickCount();
  card.qwElapsedMs += static_cast<uint32_t>(now - card.dwLastTick);
  card.dwLastTick = now;
  const double rate = FramesPerMs(card.config);
  const auto due = static_cast<uint64_t>(std::max(0.0, card.qwElapsedMs * rate));
  while (card.qwFrames < due) {
    if (card.dwQueued == 0) {
      card.qwLostBytes += (due - card.qwFrames) * 4;
      card.qwFrames = due;
      break;
    }
    CardRequest &req = card.aQueue[card.dwHead];
    const auto take =
        static_cast<uint32_t>(std::min<uint64_t>(due - card.qwFrames, req.dwFrames - req.dwFilled));
    GenerateFrames(card.config, card.qwFrames, req.pData + req.dwFilled * 4, take);
    req.dwFilled += take;
    card.qwFrames += take;
    if (req.dwFilled == req.dwFrames)
      CompleteHead(card, QBT_RESULT_DONE);
  }
  if (card.dwQueued == 0 || rate <= 0.0)
    return kIdleSleepMs;
  const CardRequest &head = card.aQueue[card.dwHead];
  const double wait = std::ceil((head.dwFrames - head.dwFilled) / rate);
  return static_cast<uint32_t>(std::clamp(wait, 1.0, static_cast<double>(kMaxSleepMs)));
}

uint32_t PLAT_CALLBACK CardThreadProc(void *arg) {
  const auto generation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  CardState &card = Card();
  for (;;) {
    PlatEnterCriticalSection(&card.cs);
    if (card.run != kCardRunning || card.dwGeneration != generation) {
      PlatLeaveCriticalSection(&card.cs);
      return 0;
    }
    const uint32_t sleepMs = AdvanceRun(card);
    PlatLeaveCriticalSection(&card.cs);
    PlatSleep(sleepMs);
  }
}

/*
 * card_run.cpp - the card's clock and its filling thread.
 *
 * The run's sample frames fall due at 44100 x (1 + ppm / 1e6) per second of
 * tick time since the run's first buffer. The filling thread is the card's
 * interrupt: at each wake it writes the frames due into the oldest queued
 * buffers, completes every buffer that is full (result 0), and counts as
 * lost the frames that fall due while no buffer is queued. The interrupt
 * period is kCardPeriodMs: the thread then sleeps until the last queued
 * buffer that will be full within one period is full, so buffers shorter
 * than the period complete several at a time (the default 9216-byte buffers,
 * 52 ms each, in pairs about every 104 ms) and one longer than the period
 * completes alone when it is full. The whole run thus costs one wake per
 * period, not one per buffer. The newest queued buffer is left to take the
 * frames that come while the host hands the others back: with one or two
 * buffers queued they complete one at a time, as each is full.
 *
 * The thread sleeps on the run's wake event, which the stop sets (the thread
 * then ends at once) and a buffer queued while none was sets (the thread then
 * plans its next wake for it). While no buffer is queued it wakes once per
 * period. Frames that fall due before a buffer is queued are counted as lost
 * by QBT_AddBuffer itself, so the buffer is filled from the frame due when it
 * came, however long the thread still sleeps.
 */
#include <algorithm>
#include <cmath>

#include "card_internal.h"

namespace {
double FramesPerMs(const CardConfig &config) {
  return kCardFramesPerSecond / 1000.0 * (1.0 + config.dPpm / 1e6);
}

/* Frames due after ms of run time, as AdvanceRun counts them. */
uint64_t FramesDue(uint64_t ms, double rate) {
  return static_cast<uint64_t>(std::max(0.0, static_cast<double>(ms) * rate));
}

/* Whole milliseconds from the run's time so far until frame position
 * `frames` is due; at least 1. */
uint64_t MsUntilDue(const CardState &card, uint64_t frames, double rate) {
  const double exact = static_cast<double>(frames) / rate - static_cast<double>(card.qwElapsedMs);
  auto wait = static_cast<uint64_t>(std::max(1.0, std::ceil(exact)));
  while (FramesDue(card.qwElapsedMs + wait, rate) < frames) // rounding of the division
    ++wait;
  return wait;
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
  const uint64_t due = FramesDue(card.qwElapsedMs, rate);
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
    return kCardPeriodMs;
  // The next interrupt: when the last buffer full within one period is full,
  // or, when even the oldest takes longer, when the oldest is full. The
  // newest queued buffer is waited for only when it is the oldest: the
  // frames due after it would find no buffer while the host hands the
  // completed ones back.
  uint64_t frames = card.qwFrames;
  uint64_t wait = 0;
  for (uint32_t k = 0; k < card.dwQueued; ++k) {
    const CardRequest &req = card.aQueue[(card.dwHead + k) % SIMCARD_QUEUE_SLOTS];
    frames += req.dwFrames - req.dwFilled;
    const uint64_t full = MsUntilDue(card, frames, rate);
    if (k > 0 && (full > kCardPeriodMs || k + 1 == card.dwQueued))
      break;
    wait = full;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(wait, PLAT_INFINITE - 1));
}

uint32_t PLAT_CALLBACK CardThreadProc(void *arg) {
  PlatNameThread("quindel-card");
  const auto generation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  CardState &card = Card();
  for (;;) {
    PlatEnterCriticalSection(&card.cs);
    if (card.run != kCardRunning || card.dwGeneration != generation) {
      PlatLeaveCriticalSection(&card.cs);
      return 0;
    }
    PlatHandle wake = card.hWake; // closed only after this thread has ended
    PlatResetEvent(wake);
    const uint32_t sleepMs = AdvanceRun(card);
    PlatLeaveCriticalSection(&card.cs);
    PlatWaitForSingleObject(wake, sleepMs);
  }
}

/*
 * card_driver.cpp - the simulated card's driver operations (QBT_*).
 */
#include "card_internal.h"

namespace {

bool IsQueued(const CardState &card, const DriverOverlapped *ov) {
  for (uint32_t k = 0; k < card.dwQueued; ++k)
    if (card.aQueue[(card.dwHead + k) % SIMCARD_QUEUE_SLOTS].pOverlapped == ov)
      return true;
  return false;
}

/* Starts the run's clock and its filling thread; false when no thread. */
bool StartRun(CardState &card) {
  card.qwElapsedMs = 0;
  card.qwFrames = 0;
  card.qwLostBytes = 0;
  card.dwCompleted = 0;
  ++card.dwGeneration;
  // The event exists before the thread that waits on it. If either cannot be made, run stays
  // kCardArmed and the next buffer tries the start again.
  card.hWake = PlatCreateEvent();
  if (!card.hWake)
    return false;
  uint32_t id = 0;
  card.hThread = PlatCreateThread(
      CardThreadProc, reinterpret_cast<void *>(static_cast<uintptr_t>(card.dwGeneration)), &id);
  if (!card.hThread) {
    PlatCloseHandle(card.hWake);
    card.hWake = nullptr;
    return false;
  }
  card.run = kCardRunning;
  card.dwLastTick = PlatGetTickCount(); // the clock starts with the first buffer queued
  return true;
}

/* Under the lock: 1 when the buffer was queued. */
int32_t TakeBuffer(CardState &card, uint8_t *data, uint32_t length, DriverOverlapped *ov) {
  if (!data || !ov || !ov->hEvent || length < 4 || card.run == kCardStopped)
    return 0;
  // Settings are read once, with the first acceptable buffer after arming, and the add count
  // restarts with them, so fail-add is relative to this run. QBT_StopCapture clears the flag.
  if (card.run == kCardArmed && !card.bConfigRead) {
    card.config = ReadCardConfig();
    card.bConfigRead = true;
    card.dwAddCalls = 0;
  }
  ++card.dwAddCalls;
  // A refused call has already been counted, so repeating the add that fail-add refused gets
  // through. An overlapped already in the queue is refused because two requests would share its
  // result words. These checks precede StartRun, so a refused buffer never starts the clock.
  if (card.dwAddCalls == card.config.dwFailAdd || card.dwQueued == SIMCARD_QUEUE_SLOTS ||
      IsQueued(card, ov))
    return 0;
  if (card.run == kCardArmed) {
    if (!StartRun(card))
      return 0;
  } else {
    AdvanceRun(card); // frames due before this buffer came belong to the run so far
    if (card.dwQueued == 0)
      PlatSetEvent(card.hWake); // the thread waits a whole period while none is queued
  }
  // The tail slot wraps round the ring: with 8 slots, head 6 and 3 queued, the request goes into
  // slot 1.
  CardRequest &req = card.aQueue[(card.dwHead + card.dwQueued) % SIMCARD_QUEUE_SLOTS];
  req.pData = data;
  // Four bytes make a stereo frame; 10 bytes hold 2 frames and the last 2 bytes are not used.
  req.dwFrames = length / 4;
  req.dwFilled = 0;
  req.pOverlapped = ov;
  ++card.dwQueued;
  // Clears what an earlier use of the same overlapped left, so QBT_GetOverlappedResult reports it
  // as pending again.
  ov->dwDriver[kWordResult] = 0;
  ov->dwDriver[kWordBytes] = 0;
  ov->dwDriver[kWordState] = kBufferQueued;
  return 1;
}

} // namespace

extern "C" {

OUTSIDE_API int32_t OUTSIDE_CALL QBT_AddBuffer(void *, uint32_t, uint32_t, uint32_t, uint8_t *data,
                                               uint32_t length, DriverOverlapped *ov) {
  CardState &card = Card();
  PlatEnterCriticalSection(&card.cs);
  const int32_t taken = TakeBuffer(card, data, length, ov);
  PlatLeaveCriticalSection(&card.cs);
  return taken;
}

OUTSIDE_API int32_t OUTSIDE_CALL QBT_GetOverlappedResult(DriverOverlapped *ov, uint32_t wait,
                                                         uint32_t *bytes) {
  if (!ov)
    return SIMCARD_INVALID;
  CardState &card = Card();
  PlatEnterCriticalSection(&card.cs);
  uintptr_t state = ov->dwDriver[kWordState];
  PlatHandle event = ov->hEvent;
  PlatLeaveCriticalSection(&card.cs);
  if (state == kBufferQueued && wait && event) {
    // The wait is made without the lock, because QBT_StopCapture needs it to complete queued
    // buffers; waiting inside it would block the very completion awaited.
    PlatWaitForSingleObject(event, PLAT_INFINITE);
    PlatEnterCriticalSection(&card.cs);
    // The first copy of the state is stale after the wait. If the buffer is still queued although
    // the event was set, the caller gets SIMCARD_INCOMPLETE.
    state = ov->dwDriver[kWordState];
    PlatLeaveCriticalSection(&card.cs);
  }
  if (state == kBufferUnknown)
    return SIMCARD_INVALID;
  if (state == kBufferQueued)
    return SIMCARD_INCOMPLETE;
  PlatEnterCriticalSection(&card.cs);
  const auto result = static_cast<int32_t>(ov->dwDriver[kWordResult]);
  const auto count = static_cast<uint32_t>(ov->dwDriver[kWordBytes]);
  PlatLeaveCriticalSection(&card.cs);
  if (bytes)
    *bytes = count;
  return result;
}

OUTSIDE_API int32_t OUTSIDE_CALL QBT_StopCapture(void *, uint32_t) {
  CardState &card = Card();
  PlatEnterCriticalSection(&card.cs);
  if (card.run == kCardRunning)
    AdvanceRun(card); // what fell due up to the stop is still written
  // Buffers still queued, partly filled or empty, are handed back as last ones, which releases
  // callers waiting on them.
  while (card.dwQueued > 0)
    CompleteHead(card, QBT_RESULT_LAST);
  card.run = kCardStopped;
  card.bConfigRead = false;
  // Taking the handles out under the lock leaves null behind, so a second stop neither waits for
  // nor closes them again.
  PlatHandle thread = card.hThread;
  PlatHandle wake = card.hWake;
  card.hThread = nullptr;
  card.hWake = nullptr;
  if (wake)
    PlatSetEvent(wake); // the thread wakes, sees the stop and ends
  // The lock is released before the join, since a thread that needs it to see kCardStopped could
  // otherwise never end.
  PlatLeaveCriticalSection(&card.cs);
  if (thread) {
    PlatWaitForSingleObject(thread, PLAT_INFINITE);
    PlatCloseHandle(thread);
  }
  // Closed only after the join, as the thread may be waiting on this event until then.
  if (wake)
    PlatCloseHandle(wake);
  return 0;
}

OUTSIDE_API int32_t OUTSIDE_CALL QBT_GetCaptureStatus(void *, uint32_t, CaptureStatusRecord *query,
                                                      CaptureStatusRecord *status) {
  if (!query || !status)
    return SIMCARD_INVALID;
  CardState &card = Card();
  PlatEnterCriticalSection(&card.cs);
  // Brings the run up to the present first, so the counts below include what has fallen due since
  // the last advance.
  if (card.run == kCardRunning)
    AdvanceRun(card);
  status->dwWord[SIMCARD_WORD_RUNNING] = card.run == kCardRunning ? 1 : 0;
  status->dwWord[SIMCARD_WORD_QUEUED] = card.dwQueued;
  status->dwWord[SIMCARD_WORD_COMPLETED] = card.dwCompleted;
  // The lost count is given only on request, as its low 32 bits; otherwise the caller's word stays
  // untouched.
  if (query->dwWord[SIMCARD_WORD_LOST] == 1)
    status->dwWord[SIMCARD_WORD_LOST] = static_cast<uint32_t>(card.qwLostBytes);
  PlatLeaveCriticalSection(&card.cs);
  return 0;
}

} // extern "C"

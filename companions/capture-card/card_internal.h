/*
 * card_internal.h - the simulated card's state, shared by its files.
 *
 * One CardState, guarded by its critical section: the entry points (host
 * and worker threads) and the filling thread take it for every touch of the
 * queue, the run or a queued buffer's OVERLAPPED words and memory.
 */
#ifndef QUINDEL_COMPANIONS_CARD_INTERNAL_H
#define QUINDEL_COMPANIONS_CARD_INTERNAL_H

#include <cstdint>
#include <vector>

#include "platform/audio_format.h"
#include "platform/platform.h"
#include "sim_card.h"

constexpr double kCardFramesPerSecond = kSampleRate;

/* The card's interrupt period (card_run.cpp): two default 9216-byte buffers
 * (104.5 ms), with room for the clock error and a late tick. */
constexpr uint32_t kCardPeriodMs = 110;

/* Where the PCM comes from. */
struct CardConfig {
  bool bWav = false;         // wav:PATH given
  double dToneHz = 1000.0;   // tone frequency
  double dPpm = 0.0;         // clock error
  uint32_t dwFailAdd = 0;    // the refused add of a run, 0 for none
  std::vector<int16_t> aWav; // interleaved stereo frames of the WAV file
};

/* One buffer with the card. */
struct CardRequest {
  uint8_t *pData = nullptr;
  uint32_t dwFrames = 0; // whole sample frames it holds
  uint32_t dwFilled = 0; // sample frames written so far
  DriverOverlapped *pOverlapped = nullptr;
};

enum CardRun { kCardArmed, kCardRunning, kCardStopped };

/* The OVERLAPPED driver words. */
enum { kWordResult = 0, kWordBytes = 1, kWordState = 2 };
enum { kBufferUnknown = 0, kBufferQueued = 1, kBufferDone = 2 };

struct CardState {
  PlatCriticalSection cs{};
  CardConfig config;
  bool bConfigRead = false; // config read for the armed run
  CardRun run = kCardArmed;
  uint32_t dwAddCalls = 0; // QBT_AddBuffer calls of the run
  CardRequest aQueue[SIMCARD_QUEUE_SLOTS];
  uint32_t dwHead = 0; // oldest queued buffer
  uint32_t dwQueued = 0;
  uint32_t dwLastTick = 0;  // tick of the last advance
  uint64_t qwElapsedMs = 0; // run time so far
  uint64_t qwFrames = 0;    // sample frames due so far (source position)
  uint64_t qwLostBytes = 0;
  uint32_t dwCompleted = 0;  // buffers completed in the run
  uint32_t dwGeneration = 0; // the filling thread of this run, by number
  PlatHandle hThread = nullptr;
  PlatHandle hWake = nullptr; // the filling thread's wake event, set by the stop
};

/* The state, its critical section initialised at first use. */
CardState &Card();

/* QUINDEL_CARD, parsed; a WAV file loaded. */
CardConfig ReadCardConfig();

/* Writes count sample frames of the source from frame position pos. */
void GenerateFrames(const CardConfig &config, uint64_t pos, uint8_t *out, uint32_t count);

/* Under the lock: brings the run up to now, filling and completing buffers
 * and counting what is lost; returns the milliseconds until the card's next
 * interrupt: when the last queued buffer full within one period is full (or
 * the oldest, when it alone takes longer); one period with none queued. */
uint32_t AdvanceRun(CardState &card);

/* Under the lock: completes the oldest queued buffer and signals it. */
void CompleteHead(CardState &card, int32_t result);

/* The filling thread, given its run's generation. */
uint32_t PLAT_CALLBACK CardThreadProc(void *arg);

#endif

/*
 * drift.cpp - the drift controller: keeps the sample frames that reach the
 * encoder in step with the wall clock at 44.1 sample frames per millisecond.
 *
 * How it works. The active capture source runs CheckAudioDrift once per
 * measuring period: the sound-card callback after every 29 counted buffers,
 * the driver capture after every 300 driver buffers.
 *  - Sound card: the sample frames the tick counter says should have
 *    arrived since the period began are set against those that did arrive
 *    (the bytes the callback counted, over 4). Their difference, less the
 *    capture's sync trim, is the error: positive asks the framer to insert
 *    that many sample frames, negative to drop them. The chunk size is
 *    chosen from the error's size (smaller chunks, more single-frame
 *    corrections per period), and the framer is let act only once the
 *    pending adjustment has reached 1000 sample frames either way (the dead
 *    band); below that the error builds up over the following periods.
 *  - Driver: nothing is measured; only the sync trim is applied, and only
 *    while recording.
 *
 * The expected count of a period is a whole number of sample frames, but
 * elapsed milliseconds times 44.1 rarely is. The fraction that one period
 * leaves out is carried into the next period's count instead of being
 * dropped: for a given clock error the fraction is nearly the same every
 * period (up to 0.9 sample frames per 15 s), and dropping it would let the
 * audio creep behind the wall clock without bound (about 140 ms a day at
 * -500 ppm). The first period starts without a carry, so its count is
 * exactly trunc(elapsed * 44.1). For the same reason the next period should
 * start at the tick this run read, which it leaves in _dwLastCheckTick: a
 * tick that passes between this run and a second reading would be lost the
 * same way.
 *
 * The rate check. A real card's clock is off by a few hundred parts per
 * million at most, and single-sample corrections can follow about 4 % (one
 * per chunk of 24 sample frames). A period whose received count is more than
 * 5 % above or below the wall clock's therefore means a device without a
 * usable clock (one that delivers as fast as it is read, or runs at 48000 Hz
 * where 44100 were asked for): the capture ends with ERR_DEVICE_CLOCK at
 * the end of that period, the measured rate in the log, instead of dropping
 * or inserting without end. A late first buffer may be followed by the audio
 * it held back, in a burst: in the first period a surplus up to what the
 * late start withheld (its delay beyond one buffer time) is not held
 * against the clock.
 *
 * Runs on the wave-input callback thread (sound card) or on the thread that
 * handles driver buffers; the pending adjustment is changed only through
 * QUINDEL_IncreaseSampleCount and QUINDEL_DecreaseSampleCount.
 */
#include "pipeline/drift.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/capture_failure.h"
#include "base/host_files.h"
#include "pipeline/monitor.h"
#include "platform/audio_format.h"
#include "platform/platform.h"
#include "quindel.h"
#include "state/capture_state.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

/* 44.1 sample frames per millisecond (kFramesPerMs) is one exact double. */
static_assert(std::bit_cast<uint64_t>(kFramesPerMs) == 0x40460CCCCCCCCCCDull);

/* The first counted buffer completed at the first period's start. */
constexpr uint32_t kFirstBufferFrames = kWaveBufferBytes / kSampleFrameBytes;
/* Pending adjustment at which the framer is let act, either way. */
constexpr int32_t kDeadBand = 1000;
/* A first-period surplus beyond this has the lost start-up time withheld. */
constexpr int32_t kFirstPeriodDropLimit = -30000;

/* The largest departure from the wall clock a period may show, in parts of
 * 10^6: 5 %. */
constexpr int64_t kClockLimitPpm = 50000;

/* Chunk size by the magnitude of this period's error, largest first. */
struct ChunkStep {
  uint32_t minMagnitude; // sample frames
  int32_t chunkSamples;  // sample frames per chunk
};
constexpr ChunkStep kChunkSteps[] = {{18000, 24}, {13000, 36}, {6000, 48}, {0, 96}};

int32_t ChunkSamplesFor(uint32_t magnitude) {
  for (const ChunkStep &step : kChunkSteps)
    if (magnitude >= step.minMagnitude)
      return step.chunkSamples;
  return 96;
}

/* The low 32 bits of a whole, non-negative double, as a signed value. */
int32_t Low32(double whole) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(whole)));
}

/* trunc(ms * 44.1) for an unsigned millisecond count. */
int64_t FramesIn(uint32_t ms) {
  return static_cast<int64_t>(static_cast<double>(ms) * kFramesPerMs);
}

/* pending: the adjustment the dead band was judged by; the framer may have
 * moved _iAdjustSamples since. */
void LogRecord(int32_t diff, int32_t pending) {
  const uint32_t t =
      gState._dwLastCheckTick.load(kRelaxed) - gState._dwCaptureStartTick.load(kRelaxed);
  const int32_t inserted = gState._iInsertedCount.load(kRelaxed);
  const int32_t dropped = gState._iDroppedCount.load(kRelaxed);
  LogPrintf("In_S:%2ld;", static_cast<long>(gState._iChunkSamples.load(kRelaxed)));
  LogPrintf("Time:%2ld:%2ld:%2ld;", static_cast<long>(t / 3600000),
            static_cast<long>((t / 60000) % 60), static_cast<long>((t / 1000) % 60));
  LogPrintf("Diff_S:%7ld;", static_cast<long>(diff));
  LogPrintf("Adj_S:%7ld;", static_cast<long>(pending));
  LogPrintf("Add_S:%8ld,Del_S:%8ld,Total_S:%8ld\n", static_cast<long>(inserted),
            static_cast<long>(dropped), static_cast<long>(inserted - dropped));
}

/* True when the period's count shows a device whose clock is plainly wrong;
 * the measured rate is logged and the capture ends with ERR_DEVICE_CLOCK. */
bool ClockPlainlyWrong(uint32_t elapsedMs, uint32_t received, bool firstPeriod) {
  const int64_t expected = FramesIn(elapsedMs);
  int64_t allowance = 0; // what a late start may deliver in a burst
  if (firstPeriod) {
    allowance = FramesIn(gState._dwFirstDelayMs.load(kRelaxed)) - kFirstBufferFrames;
    if (allowance < 0)
      allowance = 0;
  }
  const int64_t tolerance = expected * kClockLimitPpm / 1000000;
  const int64_t got = received;
  if (got <= expected + tolerance + allowance && got >= expected - tolerance)
    return false;
  const uint32_t shownMs = elapsedMs == 0 ? 1 : elapsedMs;
  const long rate = static_cast<long>(static_cast<double>(got) * 1000.0 / shownMs);
  LogPrintf("Error!!! Clock: %ld Hz against 44100 (%ld sample frames in %ld ms)\n", rate,
            static_cast<long>(got), static_cast<long>(elapsedMs));
  gState._dwMeasuredRate.store(static_cast<uint32_t>(rate), kRelaxed);
  EndCaptureWithFailure(ERR_DEVICE_CLOCK);
  return true;
}

void CheckSoundCardDrift() {
  const uint32_t now = PlatGetTickCount();
  gState._dwLastCheckTick.store(now, kRelaxed);
  const bool firstPeriod = gState._bFirstPeriod.load(kRelaxed) != 0;

  // Expected: the elapsed milliseconds times 44.1, with the fraction the
  // previous period left out.
  if (firstPeriod)
    gState._dExpectedCarry = 0.0;
  const uint32_t elapsed = now - gState._dwPeriodStartTick.load(kRelaxed);
  const double exact = static_cast<double>(elapsed) * kFramesPerMs + gState._dExpectedCarry;
  const double whole = std::trunc(exact);
  gState._dExpectedCarry = exact - whole;
  const int32_t expected = Low32(whole);

  // Received: every byte counted since the previous run, less the buffer
  // that opened the first period.
  const uint32_t total = gState._dwTotalBytes.load(kRelaxed);
  uint32_t received = (total - gState._dwLastTotalBytes) / kSampleFrameBytes;
  if (firstPeriod)
    received -= kFirstBufferFrames;
  gState._dwLastTotalBytes = total;
  if (ClockPlainlyWrong(elapsed, received, firstPeriod))
    return;

  // Signed 32-bit difference, formed without overflow.
  const int32_t diff =
      static_cast<int32_t>(static_cast<uint32_t>(expected) -
                           static_cast<uint32_t>(gState._iSyncOffset.load(kRelaxed)) - received);
  const uint32_t magnitude =
      diff < 0 ? 0u - static_cast<uint32_t>(diff) : static_cast<uint32_t>(diff);

  if (diff >= 0) {
    QUINDEL_IncreaseSampleCount(diff);
  } else if (firstPeriod && diff < kFirstPeriodDropLimit) {
    // The lost start-up time is covered by silent frames; its share of the
    // surplus is not dropped. The absolute value is passed even when that
    // share is the larger.
    const int64_t rest =
        static_cast<int64_t>(magnitude) - FramesIn(gState._dwLostTime.load(kRelaxed));
    const int64_t amount = rest < 0 ? -rest : rest;
    QUINDEL_DecreaseSampleCount(static_cast<int32_t>(static_cast<uint32_t>(amount)));
  } else {
    QUINDEL_DecreaseSampleCount(static_cast<int32_t>(magnitude));
  }

  const int32_t chunkSamples = ChunkSamplesFor(magnitude);
  gState._iChunkSamples.store(chunkSamples, kRelaxed);
  gState._iChunksPerFrame.store(kPcmFrameBytes / (kSampleFrameBytes * chunkSamples), kRelaxed);

  const int32_t pending = gState._iAdjustSamples.load(kRelaxed);
  gState._bAdjustActive.store(pending >= kDeadBand || pending <= -kDeadBand ? 1 : 0, kRelaxed);

  if (gSettings.PlayPCM != 0)
    UpdateMonitorLag();
  if (LogIsOpen())
    LogRecord(diff, pending);
}

void CheckDriverDrift() {
  gState._dwLastCheckTick.store(PlatGetTickCount(), kRelaxed);
  if (gState._bRecord.load(kRelaxed) != 0) {
    const int32_t offset = gState._iSyncOffset.load(kRelaxed);
    if (offset >= 0)
      QUINDEL_DecreaseSampleCount(offset);
    else // negated in wrapping arithmetic: INT32_MIN stays itself
      QUINDEL_IncreaseSampleCount(static_cast<int32_t>(0u - static_cast<uint32_t>(offset)));
  }
  if (gSettings.PlayPCM != 0)
    UpdateMonitorLag();
}

} // namespace

void CheckAudioDrift() {
  if (gSettings.FromSoundCard != 0)
    CheckSoundCardDrift();
  else
    CheckDriverDrift();
}

/*
 * wavein_callback.cpp - the wave-input callback, run by the device on its
 * callback thread, one completion at a time.
 *
 * For every filled buffer (WIM_DATA) it checks the order of the headers,
 * measures on the first completion how late the audio came after the open,
 * pushes the header into the completed-header ring, counts the bytes for
 * the drift measurement (running the drift controller after every 29
 * counted buffers) and posts WM_CAPTURE_DATA to the worker. Every
 * completion also tells the delivery watch that the device is alive. Once
 * the stop flag is up it acknowledges it and only keeps, for the stop to
 * hand on, a header that holds recorded bytes. WIM_OPEN gives
 * the device a short settling sleep; WIM_CLOSE unprepares the headers.
 */
#include "base/host_files.h"
#include "capture/soundcard.h"
#include "capture/soundcard_internal.h"
#include "pipeline/drift.h"
#include "platform/audio_format.h"
#include "quindel.h"

namespace {

constexpr uint32_t kLostTimeAfterMs = 600; // a first buffer later than this is late
constexpr uint32_t kBufferSampleFrames = kWaveBufferFrames; // of the period's first buffer

/* A late start's cover beyond the whole silent frames that delivery sends
 * for the lost time. A buffer completes when it is full, so the first one's
 * first sample was taken one buffer time (23040 sample frames) before it
 * completed: the audio missing before it is trunc(elapsed * 44.1) - 23040
 * sample frames. Delivery covers only whole frames of the time beyond
 * 600 ms; the rest (up to 78 ms plus the part of a frame) is handed to the
 * framer as zero samples ahead of the first buffer (buffer_processing.cpp),
 * so that the first captured sample lands where the wall clock puts it.
 * Only while delivery covers lost time at all: delivery on, and for a first
 * buffer later than 600 ms a silent frame loaded. */
int32_t LateStartCover(uint32_t elapsed) {
  if (gState._bMuxEnable.load(std::memory_order_relaxed) == 0)
    return 0;
  const int64_t missing =
      static_cast<int64_t>(static_cast<double>(elapsed) * 44.1) - kBufferSampleFrames;
  if (missing <= 0)
    return 0;
  int64_t wholeFrames = 0;
  if (elapsed > kLostTimeAfterMs) {
    if (gState._iMuteFrameBytes == 0)
      return 0;
    wholeFrames = static_cast<int64_t>(elapsed - kLostTimeAfterMs) * 44100 / (1152 * 1000);
  }
  return static_cast<int32_t>(missing - wholeFrames * kFrameSamples);
}

/* The first buffer came back only with the stop, partly filled with
 * recorded sample frames: its first sample was taken recorded / 44.1 ms
 * before. The 600 ms rule assumes a full first buffer; here the lost time
 * given to delivery is the time before that sample, so that its whole
 * silent frames never cover more than was lost, and the zero samples the
 * rest. */
void MeasureFirstAtTheStop(uint32_t recorded) {
  const uint32_t elapsed =
      PlatGetTickCount() - gState._dwCaptureStartTick.load(std::memory_order_relaxed);
  gState._bFirstCall.store(0, std::memory_order_relaxed);
  gState._dwFirstDelayMs.store(elapsed, std::memory_order_relaxed);
  const int64_t missing = static_cast<int64_t>(static_cast<double>(elapsed) * 44.1) - recorded;
  if (missing <= 0 || gState._bMuxEnable.load(std::memory_order_relaxed) == 0 ||
      gState._iMuteFrameBytes == 0)
    return;
  const auto lostMs = static_cast<uint32_t>(static_cast<double>(missing) / 44.1);
  const int64_t wholeFrames = static_cast<int64_t>(lostMs) * 44100 / (1152 * 1000);
  gState._iLateStartFrames.store(static_cast<int32_t>(missing - wholeFrames * kFrameSamples),
                                 std::memory_order_relaxed);
  gState._dwLostTime.store(lostMs, std::memory_order_relaxed);
  gState._bLostTime.store(1, std::memory_order_release);
  LogPrintf("FC:%4ld (at the stop, %ld sample frames)\n", static_cast<long>(elapsed),
            static_cast<long>(recorded));
}

/* Logs an out-of-order completion; when the header before it in queue
 * order shows the done flag, that buffer was filled but never reported. */
void CheckHeaderOrder(PlatWaveHdr *h) {
  int32_t index = FindHeaderIndex(h);
  if (index >= 0)
    gState._iCurrentIndex = index;
  const int32_t current = gState._iCurrentIndex;
  if (LogIsOpen() && current - gState._iLastIndex != 1) {
    LogPrintf("Error!!!_iCurrentIndex:%2ld,_iLastIndex:%2ld\n", static_cast<long>(current),
              static_cast<long>(gState._iLastIndex));
    const int32_t before = (current + kWaveBuffers - 1) % kWaveBuffers;
    PlatWaveHdr *previous = gState._pWaveHdr[before];
    if (previous != nullptr && HeaderDone(previous)) {
      LogPrintf("Error!! WHDR_DONE \n");
      LogPrintf("Error!!!Loss-index;%7ld,dwBytesRecorded:%7ld\n", static_cast<long>(before),
                static_cast<long>(static_cast<int32_t>(HeaderBytesRecorded(previous))));
    }
  }
  // After header 19 both indices are -1, so that header 0 follows in order.
  if (gState._iCurrentIndex == kWaveBuffers - 1)
    gState._iCurrentIndex = -1;
  gState._iLastIndex = gState._iCurrentIndex;
}

/* The first completion: how long after the open it came. False when its
 * data pointer is null: it is then dropped and the next one measures. */
bool MeasureFirstCompletion(PlatWaveHdr *h) {
  const uint32_t elapsed =
      PlatGetTickCount() - gState._dwCaptureStartTick.load(std::memory_order_relaxed);
  gState._dwFirstDelayMs.store(elapsed, std::memory_order_relaxed);
  gState._iLateStartFrames.store(LateStartCover(elapsed), std::memory_order_relaxed);
  if (elapsed > kLostTimeAfterMs) {
    gState._dwLostTime.store(elapsed - kLostTimeAfterMs, std::memory_order_relaxed);
    gState._bLostTime.store(1, std::memory_order_release);
  }
  const long shown = static_cast<long>(static_cast<int32_t>(elapsed));
  if (h->lpData == nullptr) {
    LogPrintf("First Call(POINTER=NULL):%4ld\n", shown);
    return false;
  }
  gState._bFirstCall.store(0, std::memory_order_relaxed);
  LogPrintf("FC:%4ld\n", shown);
  return true;
}

/* The T/3 and 2T/3 lines of the first period: the sample frames counted
 * beyond the period's first buffer, and how far the tick clock's count
 * (44.1 sample frames per millisecond) is ahead of them. */
void LogPeriodPoint(bool twoThirds, int32_t count, uint32_t totalBytes) {
  const uint32_t periodStart = gState._dwPeriodStartTick.load(std::memory_order_relaxed);
  const uint32_t t1 = PlatGetTickCount();
  const uint32_t t2 = PlatGetTickCount();
  const uint32_t counted = totalBytes / 4u;
  const uint32_t expected = static_cast<uint32_t>(
      static_cast<int64_t>(static_cast<double>(t1 - periodStart) * kFramesPerMs));
  const long index = static_cast<long>(count - 1);
  const long elapsed = static_cast<long>(static_cast<int32_t>(t2 - periodStart));
  const long samples = static_cast<long>(static_cast<int32_t>(counted - kBufferSampleFrames));
  const long diff =
      static_cast<long>(static_cast<int32_t>(expected - counted + kBufferSampleFrames));
  if (twoThirds)
    LogPrintf("2T/3(%2ld):%4ld,Sample:%6ld,Diff_Sampl:%6ld\n", index, elapsed, samples, diff);
  else
    LogPrintf("T/3(%2ld):%4ld,Sample:%6ld,Diff_Sampl:%6ld\n", index, elapsed, samples, diff);
}

/* Counts one buffer of `reported` recorded bytes into the measuring period;
 * the 29th runs the drift controller and starts the next period. */
void CountBuffer(uint32_t reported) {
  const uint32_t bytes = reported > static_cast<uint32_t>(kWaveBufferBytes)
                             ? static_cast<uint32_t>(kWaveBufferBytes)
                             : reported;
  const int32_t count = gState._iBufferCount.load(std::memory_order_relaxed) + 1;
  gState._iBufferCount.store(count, std::memory_order_relaxed);
  const uint32_t total = gState._dwTotalBytes.load(std::memory_order_relaxed) + bytes;
  gState._dwTotalBytes.store(total, std::memory_order_relaxed);

  if (reported != static_cast<uint32_t>(kWaveBufferBytes))
    LogPrintf("!=92160:_iCurrentIndex:%7ld,size:%7ld\n", static_cast<long>(gState._iCurrentIndex),
              static_cast<long>(static_cast<int32_t>(reported)));

  const bool firstPeriod = gState._bFirstPeriod.load(std::memory_order_relaxed) != 0;
  if (count == 1 && firstPeriod)
    gState._dwPeriodStartTick.store(PlatGetTickCount(), std::memory_order_relaxed);
  if (firstPeriod && LogIsOpen()) {
    if (count == kPeriodBuffers / 3)
      LogPeriodPoint(false, count, total);
    if (count == 2 * kPeriodBuffers / 3)
      LogPeriodPoint(true, count, total);
  }
  if (count >= kPeriodBuffers) {
    gState._iBufferCount.store(0, std::memory_order_relaxed);
    CheckAudioDrift();
    // The next period starts at the tick the controller measured with, not at
    // a second reading: a tick that passed between the two would otherwise
    // fall out of every period's measurement and accumulate as drift.
    gState._dwPeriodStartTick.store(gState._dwLastCheckTick.load(std::memory_order_relaxed),
                                    std::memory_order_relaxed);
    gState._bFirstPeriod.store(0, std::memory_order_relaxed);
  }
}

void HandleCompletion(PlatWaveHdr *h) {
  if (gState._bStopCapture.load(std::memory_order_seq_cst) != 0) {
    // The buffer the device was filling comes back with what it holds (its
    // stop), or a full one that completed as the stop began: into the ring,
    // which the stop hands on once the device is closed. Neither counted nor
    // posted; the reset's empty headers are let be.
    const uint32_t recorded = HeaderUsableBytes(h) / kSampleFrameBytes;
    if (recorded > 0 && h->lpData != nullptr) {
      if (gState._bFirstCall.load(std::memory_order_relaxed) != 0)
        MeasureFirstAtTheStop(recorded);
      PCMREC_PushHeader(h);
    }
    gState._bCallbackIdle.store(1, std::memory_order_release);
    return;
  }
  gState._dwLastDeliveryTick.store(PlatGetTickCount(), std::memory_order_relaxed);
  CheckHeaderOrder(h);
  if (gState._bFirstCall.load(std::memory_order_relaxed) != 0 && !MeasureFirstCompletion(h))
    return;
  // What the measuring step looks at is read before h goes into the ring: from
  // then on the worker may take it out, process it and queue it again at once,
  // which clears its dwBytesRecorded.
  const uint32_t recorded = HeaderBytesRecorded(h);
  const bool counting = gState._iMuteFrames.load(std::memory_order_relaxed) == 0;
  PCMREC_PushHeader(h);
  if (counting && recorded > 0)
    CountBuffer(recorded);
  PlatPostThreadMessage(gState._dwWorkerThreadId.load(std::memory_order_relaxed), WM_CAPTURE_DATA,
                        0, 0);
}

} // namespace

void PLAT_CALLBACK PCMREC_WaveInProc(PlatHandle, uint32_t message, uintptr_t, uintptr_t param1,
                                     uintptr_t) {
  switch (message) {
  case PLAT_WIM_OPEN:
    PlatSleep(gSettings.SoundSleep < kMaxSoundSleepMs ? gSettings.SoundSleep : kMaxSoundSleepMs);
    return;
  case PLAT_WIM_CLOSE:
    for (int32_t i = 0; i < kWaveBuffers; ++i)
      PlatWaveInUnprepareHeader(gState._hWaveIn, gState._pWaveHdr[i], PLAT_WAVEHDR_SIZE);
    return;
  case PLAT_WIM_DATA:
    if (param1 != 0)
      HandleCompletion(reinterpret_cast<PlatWaveHdr *>(param1));
    return;
  default:
    return;
  }
}

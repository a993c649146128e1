/*
 * soak_meter.cpp - the soak's constant-memory sync meter (soak_meter.h).
 * Its observers run under the simulated platform's lock on the sound
 * card's callback thread and on the worker; a mutex of its own orders them
 * with the reader.
 */
#include "soak/soak_meter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "extern/encoder.h"
#include "platform/sim/sim_control.h"
#include "state/capture_state.h"

// Compares the audio leaving the framer with virtual time, using card events and a count of
// encoder calls. A start clears the figures, the first completion fixes the baselines, and each
// requeue updates the figures that readers copy out under the lock.
extern "C" int32_t OUTSIDE_CALL __real_ENCODER_EncodeFrame(const uint8_t *frame,
                                                           EncoderOutput *output);

namespace {

constexpr uint64_t kFirstPeriodBuffers = 29;

// Counted outside the meter's lock, hence atomic. It is not reset between recordings; encoderBase
// is subtracted instead.
std::atomic<uint64_t> gEncoderCalls{0};

struct Meter {
  std::mutex lock;
  bool started = false;
  bool baseTaken = false;
  int64_t startNs = 0;
  uint64_t encoderBase = 0;
  int64_t heldBase = 0;
  SoakFigures f;
};

// Allocated once and not freed, so a late callback at process exit still finds a valid mutex.
Meter &M() {
  static Meter *m = new Meter;
  return *m;
}

int64_t Held() {
  return gState._iAccumBytes / kSampleFrameBytes;
}

void OnStart(int64_t ns) {
  std::lock_guard<std::mutex> g(M().lock);
  M().started = true;
  M().baseTaken = false;
  M().startNs = ns;
  M().f = SoakFigures{};
}

// Only the first completion after a start takes the baselines, so frames encoded before any
// captured buffer arrived do not count as captured audio.
void OnComplete(const PlatWaveHdr *, uint32_t, int64_t) {
  std::lock_guard<std::mutex> g(M().lock);
  if (!M().started || M().baseTaken)
    return;
  M().baseTaken = true;
  M().encoderBase = gEncoderCalls.load();
  M().heldBase = Held();
}

void OnRequeue(const PlatWaveHdr *, uint32_t bytes, int64_t completionNs) {
  std::lock_guard<std::mutex> g(M().lock);
  if (!M().started)
    return;
  SoakFigures &f = M().f;
  ++f.buffers;
  f.capturedFrames += bytes / kSampleFrameBytes;
  // Held frames are included, so a frame moving from the accumulation block to the encoder leaves
  // the sum unchanged.
  const int64_t out =
      static_cast<int64_t>((gEncoderCalls.load() - M().encoderBase) * kFrameSamples) + Held() -
      M().heldBase;
  f.encodedFrames = (gEncoderCalls.load() - M().encoderBase) * kFrameSamples;
  f.heldFrames = Held() - M().heldBase;
  f.insertedFrames = gState._iInsertedCount.load();
  f.droppedFrames = gState._iDroppedCount.load();
  const double atMs = static_cast<double>(completionNs - M().startNs) / 1e6;
  // Positive means too much audio: 44541 frames out at 1000 ms is 441 over, or +10 ms.
  f.lastErrorMs = (static_cast<double>(out) - 44.1 * atMs) / 44.1;
  if (f.buffers >= kFirstPeriodBuffers) {
    f.maxAbsErrorMs = std::max(f.maxAbsErrorMs, std::fabs(f.lastErrorMs));
    f.maxAbsErrorMsInWindow = std::max(f.maxAbsErrorMsInWindow, std::fabs(f.lastErrorMs));
  }
}

} // namespace

extern "C" int32_t OUTSIDE_CALL __wrap_ENCODER_EncodeFrame(const uint8_t *frame,
                                                           EncoderOutput *output) {
  gEncoderCalls.fetch_add(1);
  return __real_ENCODER_EncodeFrame(frame, output);
}

void SoakMeterStart() {
  {
    // Released before the observer is set: observers take this lock under the platform's, and the
    // opposite order could deadlock.
    std::lock_guard<std::mutex> g(M().lock);
    M().started = false;
  }
  SimWaveObserver o;
  o.onStart = OnStart;
  o.onComplete = OnComplete;
  o.onRequeue = OnRequeue;
  SimSetWaveObserver(o);
}

void SoakMeterStop() {
  SimSetWaveObserver({});
}

void SoakMeterNewWindow() {
  std::lock_guard<std::mutex> g(M().lock);
  M().f.maxAbsErrorMsInWindow = 0;
}

SoakFigures SoakMeterRead() {
  std::lock_guard<std::mutex> g(M().lock);
  return M().f;
}

SoakFigures SoakMeterFinal() {
  std::lock_guard<std::mutex> g(M().lock);
  SoakFigures f = M().f;
  // Without a baseline the encoder's count would include calls from before this recording.
  if (M().baseTaken) {
    f.encodedFrames = (gEncoderCalls.load() - M().encoderBase) * kFrameSamples;
    f.heldFrames = Held() - M().heldBase;
  }
  f.insertedFrames = gState._iInsertedCount.load();
  f.droppedFrames = gState._iDroppedCount.load();
  return f;
}

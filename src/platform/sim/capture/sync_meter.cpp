/*
 * sync_meter.cpp - the sync meter (see sync_meter.h). Its observers run on
 * the sound card's callback thread and on the worker, under the simulated
 * platform's lock, which orders them; the encoder count is an atomic.
 */
#include "platform/sim/capture/sync_meter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "extern/encoder.h"
#include "platform/sim/sim_control.h"
#include "state/capture_state.h"

extern "C" int32_t OUTSIDE_CALL __real_ENCODER_EncodeFrame(const uint8_t *frame,
                                                           EncoderOutput *output);

namespace {

std::atomic<uint64_t> gEncoderCalls{0};

struct Meter {
  std::mutex lock; // for the report's reader
  int64_t startNs = 0;
  bool started = false;
  bool baseTaken = false;
  uint64_t encoderBase = 0; // calls before the first captured buffer
  int64_t heldBase = 0;
  uint64_t captured = 0;
  std::vector<SyncPoint> series;
};

Meter &M() {
  static Meter *meter = new Meter;
  return *meter;
}

int64_t HeldFrames() {
  return gState._iAccumBytes / kSampleFrameBytes;
}

void OnStart(int64_t ns) {
  std::lock_guard<std::mutex> g(M().lock);
  M().startNs = ns;
  M().started = true;
  M().baseTaken = false;
  M().captured = 0;
  M().series.clear();
}

/* Before any captured audio reaches the framer, everything the encoder got
 * (the start-up zero frame) is not captured audio. */
void OnComplete(const PlatWaveHdr *, uint32_t, int64_t) {
  std::lock_guard<std::mutex> g(M().lock);
  if (!M().started || M().baseTaken)
    return;
  M().baseTaken = true;
  M().encoderBase = gEncoderCalls.load();
  M().heldBase = HeldFrames();
}

int64_t FramesOut() {
  return static_cast<int64_t>((gEncoderCalls.load() - M().encoderBase) * kFrameSamples) +
         HeldFrames() - M().heldBase;
}

void OnRequeue(const PlatWaveHdr *, uint32_t bytes, int64_t completionNs) {
  std::lock_guard<std::mutex> g(M().lock);
  if (!M().started)
    return;
  M().captured += bytes / kSampleFrameBytes;
  SyncPoint p;
  p.buffer = M().series.size() + 1;
  p.atMs = static_cast<double>(completionNs - M().startNs) / 1e6;
  p.frames = FramesOut();
  p.errorFrames = static_cast<double>(p.frames) - 44.1 * p.atMs;
  M().series.push_back(p);
}

} // namespace

extern "C" int32_t OUTSIDE_CALL __wrap_ENCODER_EncodeFrame(const uint8_t *frame,
                                                           EncoderOutput *output) {
  gEncoderCalls.fetch_add(1);
  return __real_ENCODER_EncodeFrame(frame, output);
}

void SyncMeterStart() {
  {
    std::lock_guard<std::mutex> g(M().lock);
    M().started = false;
    M().series.clear();
  }
  SimWaveObserver o;
  o.onStart = OnStart;
  o.onComplete = OnComplete;
  o.onRequeue = OnRequeue;
  SimSetWaveObserver(o);
}

void SyncMeterStop() {
  SimSetWaveObserver({});
}

SyncReport SyncMeterReport() {
  const SimWaveStats stats = SimGetWaveStats();
  std::lock_guard<std::mutex> g(M().lock);
  SyncReport r;
  r.series = M().series;
  for (const SyncPoint &p : r.series) {
    const double e = std::fabs(p.ErrorMs());
    r.maxAbsMs = std::max(r.maxAbsMs, e);
    if (p.buffer >= kFirstPeriodBuffers)
      r.maxAbsMsAfterFirstPeriod = std::max(r.maxAbsMsAfterFirstPeriod, e);
  }
  r.capturedFrames = M().captured;
  if (M().baseTaken) {
    r.encodedFrames = (gEncoderCalls.load() - M().encoderBase) * kFrameSamples;
    r.heldFrames = HeldFrames() - M().heldBase;
  }
  r.insertedFrames = gState._iInsertedCount.load();
  r.droppedFrames = gState._iDroppedCount.load();
  r.lostFrames = stats.lostFrames;
  return r;
}

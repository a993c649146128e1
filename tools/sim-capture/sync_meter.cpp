/*
 * sync_meter.cpp - the sync meter (see sync_meter.h). Its observers run on
 * the sound card's callback thread and on the worker, under the simulated
 * platform's lock, which orders them; the encoder count is an atomic.
 */
#include "sync_meter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "extern/encoder.h"
#include "platform/sim/sim_control.h"
#include "state/capture_counters.h"
#include "state/capture_state.h"

extern "C" int32_t OUTSIDE_CALL __real_ENCODER_EncodeFrame(const uint8_t *frame,
                                                           EncoderOutput *output);

namespace {

std::atomic<uint64_t> gEncoderCalls{0};
std::atomic<void (*)(const uint8_t *)> gFrameObserver{nullptr};

struct Meter {
  std::mutex lock; // for the report's reader
  int64_t startNs = 0;
  bool started = false;
  bool baseTaken = false;
  uint64_t encoderBase = 0; // calls before the first captured buffer
  int64_t heldBase = 0;
  bool keepSeries = true;
  uint64_t captured = 0;
  // Completed headers not queued again yet, with their bytes: the stop hands
  // the ones still completed on to the framer without queueing them again.
  std::vector<std::pair<const PlatWaveHdr *, uint32_t>> pending;
  uint64_t buffers = 0;
  double lastErrorMs = 0, maxAbsMs = 0, maxAbsMsAfterFirstPeriod = 0, maxAbsMsInWindow = 0;
  std::vector<SyncPoint> series;
};

Meter &M() {
  static Meter *meter = new Meter;
  return *meter;
}

int64_t HeldFrames() {
  return ReadCaptureCounters().heldFrames;
}

void OnStart(int64_t ns) {
  std::lock_guard<std::mutex> g(M().lock);
  M().startNs = ns;
  M().started = true;
  M().baseTaken = false;
  M().captured = 0;
  M().pending.clear();
  M().buffers = 0;
  M().lastErrorMs = M().maxAbsMs = M().maxAbsMsAfterFirstPeriod = M().maxAbsMsInWindow = 0;
  M().series.clear();
}

/* Before any captured audio reaches the framer, everything the encoder got
 * (the start-up zero frame) is not captured audio. */
void OnComplete(const PlatWaveHdr *h, uint32_t bytes, int64_t) {
  std::lock_guard<std::mutex> g(M().lock);
  if (!M().started)
    return;
  if (bytes > 0)
    M().pending.emplace_back(h, bytes);
  if (M().baseTaken)
    return;
  M().baseTaken = true;
  M().encoderBase = gEncoderCalls.load();
  M().heldBase = HeldFrames();
}

int64_t FramesOut() {
  return static_cast<int64_t>((gEncoderCalls.load() - M().encoderBase) * kFrameSamples) +
         HeldFrames() - M().heldBase;
}

void OnRequeue(const PlatWaveHdr *h, uint32_t bytes, int64_t completionNs) {
  std::lock_guard<std::mutex> g(M().lock);
  if (!M().started)
    return;
  M().captured += bytes / kSampleFrameBytes;
  std::erase_if(M().pending, [h](const auto &entry) { return entry.first == h; });
  SyncPoint p;
  p.buffer = ++M().buffers;
  p.atMs = static_cast<double>(completionNs - M().startNs) / 1e6;
  p.frames = FramesOut();
  p.errorFrames = static_cast<double>(p.frames) - kFramesPerMs * p.atMs;
  const double e = std::fabs(p.ErrorMs());
  M().lastErrorMs = p.ErrorMs();
  M().maxAbsMs = std::max(M().maxAbsMs, e);
  if (p.buffer >= kFirstPeriodBuffers) {
    M().maxAbsMsAfterFirstPeriod = std::max(M().maxAbsMsAfterFirstPeriod, e);
    M().maxAbsMsInWindow = std::max(M().maxAbsMsInWindow, e);
  }
  if (M().keepSeries)
    M().series.push_back(p);
}

} // namespace

extern "C" int32_t OUTSIDE_CALL __wrap_ENCODER_EncodeFrame(const uint8_t *frame,
                                                           EncoderOutput *output) {
  gEncoderCalls.fetch_add(1);
  if (void (*observer)(const uint8_t *) = gFrameObserver.load())
    observer(frame);
  return __real_ENCODER_EncodeFrame(frame, output);
}

void SyncMeterStart(SyncSeries series) {
  {
    std::lock_guard<std::mutex> g(M().lock);
    M().started = false;
    M().keepSeries = series == SyncSeries::kKeep;
    M().series.clear();
  }
  SimWaveObserver o;
  o.onStart = OnStart;
  o.onComplete = OnComplete;
  o.onRequeue = OnRequeue;
  SimSetWaveObserver(o);
}

void SyncMeterObserveFrames(void (*observer)(const uint8_t *frame)) {
  gFrameObserver.store(observer);
}

void SyncMeterStop() {
  SimSetWaveObserver({});
}

void SyncMeterNewWindow() {
  std::lock_guard<std::mutex> g(M().lock);
  M().maxAbsMsInWindow = 0;
}

SyncReport SyncMeterReport() {
  const SimWaveStats stats = SimGetWaveStats();
  std::lock_guard<std::mutex> g(M().lock);
  SyncReport r;
  r.series = M().series;
  r.buffers = M().buffers;
  r.lastErrorMs = M().lastErrorMs;
  r.maxAbsMs = M().maxAbsMs;
  r.maxAbsMsAfterFirstPeriod = M().maxAbsMsAfterFirstPeriod;
  r.maxAbsMsInWindow = M().maxAbsMsInWindow;
  r.capturedFrames = M().captured;
  // Once the capture has stopped, what was still completed went to the
  // framer in whole chunks.
  const uint32_t chunk = static_cast<uint32_t>(gState._iChunkSamples.load());
  for (const auto &entry : M().pending)
    r.capturedFrames += entry.second / kSampleFrameBytes / chunk * chunk;
  if (M().baseTaken) {
    r.encodedFrames = (gEncoderCalls.load() - M().encoderBase) * kFrameSamples;
    r.heldFrames = HeldFrames() - M().heldBase;
  }
  const CaptureCounters counters = ReadCaptureCounters();
  r.insertedFrames = counters.insertedFrames;
  r.droppedFrames = counters.droppedFrames;
  r.lateStartFrames = counters.lateStartFrames;
  r.lostFrames = stats.lostFrames;
  return r;
}

/*
 * sim_wavein.cpp - the simulated sound card behind PlatWaveIn*.
 *
 * How it works. From PlatWaveInStart on, the device takes sample frame n at
 * virtual time start + n / rate, where rate is 44100 Hz corrected by the
 * configured ppm and start lies the configured start latency after the
 * call. The header at the head of the queue holds the samples
 * from nextPos on; it completes when its last sample has been taken: the
 * device writes the samples (a sine, a clapperboard's bursts, or nothing
 * for silence), sets
 * dwBytesRecorded and WHDR_DONE, and queues a delivery. The device's own
 * callback thread, a thread of the platform, sleeps until the next
 * completion or delivery is due and calls the callback with WIM_DATA, one
 * delivery at a time and in completion order; a delivery may come later
 * than its completion by a seeded jitter, or be held back until a first
 * delivery time (the first buffers then come as a burst). Samples taken
 * while no header is queued are lost and counted.
 *
 * A wandering clock (SimConfig::ppmWander) is a chain of segments of
 * ppmWanderStepMs each, with a constant rate inside a segment: sample
 * positions are exact at the segment starts (fractional there) and linear
 * between them. Segments are made as time and positions reach them, and
 * those well behind both are dropped, so that a week costs no memory.
 *
 * Stop returns the header being filled with what it holds; reset also
 * returns every other queued header, empty. Both set WHDR_DONE at once and
 * deliver WIM_DATA for those headers on the callback thread. Open and close
 * call the callback with WIM_OPEN and WIM_CLOSE on the calling thread. One
 * device may be open at a time.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "platform/audio_format.h"
#include "platform/clap/clap_signal.h"
#include "platform/platform.h"
#include "platform/sim/sim_world.h"

namespace sim {

struct Device : Object {
  Device() : Object(Kind::WaveIn) {}
  struct Record {
    uint32_t bytes = 0;
    int64_t completionNs = 0;
    bool completed = false; // completed since it was last queued
  };
  struct Delivery {
    int64_t at;
    PlatWaveHdr *h;
  };
  PlatWaveInProc callback = nullptr;
  uintptr_t instance = 0;
  SimConfig config;
  long double rate = kSampleRate; // sample frames per virtual second
  bool recording = false;
  bool closing = false;
  int64_t startNs = 0;  // when sample 0 was taken
  uint64_t nextPos = 0; // first sample of the head header
  std::deque<PlatWaveHdr *> queue;
  std::deque<Delivery> deliveries;
  int64_t lastDeliveryNs = 0;
  std::unordered_map<const PlatWaveHdr *, Record> records;
  uint64_t rng = 0;
  std::vector<uint8_t> tone; // one second of the sine, 44100 sample frames
  Thread *thread = nullptr;  // the callback thread
  // The wandering clock (empty when the rate is fixed).
  struct Segment {
    int64_t startNs;      // virtual time of its start
    long double startPos; // sample position at its start
    long double rate;     // sample frames per virtual second
    double ppm;
  };
  std::deque<Segment> segments;
  uint64_t wanderRng = 0;
};

} // namespace sim

using namespace sim;

namespace {

constexpr uint32_t kFrameBytes = kSampleFrameBytes;
constexpr uint32_t kToneFrames = kSampleRate;

Device *gOpenDevice = nullptr;
SimWaveStats gStats;
SimWaveObserver gObserver;

uint64_t NextRandom(uint64_t &state) { // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool Wanders(const Device *d) {
  return d->config.ppmWander > 0 && d->config.ppmWanderStepMs > 0;
}

long double RateOf(double ppm) {
  return kSampleRate * (1.0L + static_cast<long double>(ppm) * 1e-6L);
}

int64_t StepNs(const Device *d) {
  return std::max<int64_t>(1, std::llround(d->config.ppmWanderStepMs * kNsPerMs));
}

/* The first segment, at the start of recording. */
void StartSegments(Device *d) {
  d->segments.clear();
  if (Wanders(d))
    d->segments.push_back({d->startNs, 0.0L, RateOf(d->config.ppm), d->config.ppm});
}

/* Appends the next segment: a random step of the ppm, reflected into the
 * range. */
void AddSegment(Device *d) {
  const Device::Segment &last = d->segments.back();
  const double unit = static_cast<double>(NextRandom(d->wanderRng) >> 11) * 0x1.0p-53;
  const double lo = d->config.ppm - d->config.ppmWander, hi = d->config.ppm + d->config.ppmWander;
  double ppm = last.ppm + (2 * unit - 1) * d->config.ppmWanderMaxStep;
  if (ppm > hi)
    ppm = 2 * hi - ppm;
  if (ppm < lo)
    ppm = 2 * lo - ppm;
  ppm = std::min(hi, std::max(lo, ppm));
  const int64_t step = StepNs(d);
  d->segments.push_back({last.startNs + step,
                         last.startPos + static_cast<long double>(step) * last.rate / 1e9L,
                         RateOf(ppm), ppm});
}

/* The segment that holds time ns (made if need be). */
const Device::Segment &SegmentAtNs(Device *d, int64_t ns) {
  while (d->segments.back().startNs + StepNs(d) <= ns)
    AddSegment(d);
  size_t i = d->segments.size() - 1;
  while (i > 0 && d->segments[i].startNs > ns)
    --i;
  return d->segments[i];
}

/* The segment that holds sample position pos (made if need be). */
const Device::Segment &SegmentAtPos(Device *d, long double pos) {
  for (;;) {
    const Device::Segment &last = d->segments.back();
    if (last.startPos + static_cast<long double>(StepNs(d)) * last.rate / 1e9L > pos)
      break;
    AddSegment(d);
  }
  size_t i = d->segments.size() - 1;
  while (i > 0 && d->segments[i].startPos > pos)
    --i;
  return d->segments[i];
}

/* Drops segments that end more than two minutes before both the head
 * header's first sample and now. */
void DropOldSegments(Device *d, int64_t now) {
  const int64_t keepNs = 120 * 1000 * kNsPerMs;
  while (d->segments.size() > 2) {
    const Device::Segment &next = d->segments[1];
    if (next.startNs + keepNs > now ||
        next.startPos + 120.0L * next.rate > static_cast<long double>(d->nextPos))
      break;
    d->segments.pop_front();
  }
}

int64_t SampleTimeNs(Device *d, uint64_t pos) {
  if (!Wanders(d))
    return d->startNs + std::llround(static_cast<long double>(pos) * 1e9L / d->rate);
  DropOldSegments(d, W().now);
  const Device::Segment &s = SegmentAtPos(d, static_cast<long double>(pos));
  return s.startNs + std::llround((static_cast<long double>(pos) - s.startPos) * 1e9L / s.rate);
}

/* Sample frames taken by now: those with a time at or before it. */
uint64_t TakenBy(Device *d, int64_t now) {
  if (now <= d->startNs)
    return 0;
  uint64_t n;
  if (!Wanders(d)) {
    n = static_cast<uint64_t>(static_cast<long double>(now - d->startNs) * d->rate / 1e9L);
  } else {
    const Device::Segment &s = SegmentAtNs(d, now);
    n = static_cast<uint64_t>(s.startPos +
                              static_cast<long double>(now - s.startNs) * s.rate / 1e9L);
  }
  while (SampleTimeNs(d, n + 1) <= now)
    ++n;
  while (n > 0 && SampleTimeNs(d, n) > now)
    --n;
  return n;
}

int64_t NextCompletionNs(Device *d) {
  if (!d->recording || d->queue.empty())
    return kNever;
  return SampleTimeNs(d, d->nextPos + d->queue.front()->dwBufferLength / kFrameBytes);
}

void Kick(Device *d) {
  if (d->thread && d->thread->blocked && d->thread->waitsForDevice == d)
    Wake(d->thread, 0);
}

void FillSamples(const Device *d, uint8_t *out, uint64_t pos, uint32_t frames) {
  if (d->config.clapEverySeconds > 0 && out) {
    ClapSignal clap;
    clap.everySeconds = d->config.clapEverySeconds;
    clap.ppm = d->config.ppm;
    clap.latencyMs = d->config.startLatencyMs;
    ClapFill(clap, pos, frames, out);
    return;
  }
  if (d->tone.empty() || !out)
    return; // silence: the buffer is left as it is
  while (frames > 0) {
    const uint32_t at = static_cast<uint32_t>(pos % kToneFrames);
    const uint32_t n = std::min(frames, kToneFrames - at);
    std::memcpy(out, d->tone.data() + at * kFrameBytes, n * kFrameBytes);
    out += n * kFrameBytes;
    pos += n;
    frames -= n;
  }
}

/* Takes the head header out of the queue with bytes recorded at atNs. */
void CompleteHead(Device *d, uint32_t bytes, int64_t atNs) {
  PlatWaveHdr *h = d->queue.front();
  d->queue.pop_front();
  FillSamples(d, reinterpret_cast<uint8_t *>(h->lpData), d->nextPos, bytes / kFrameBytes);
  d->nextPos += bytes / kFrameBytes;
  h->dwBytesRecorded = bytes;
  h->dwFlags = (h->dwFlags | PLAT_WHDR_DONE) & ~static_cast<uint32_t>(PLAT_WHDR_INQUEUE);
  d->records[h] = Device::Record{bytes, atNs, true};

  int64_t at = atNs;
  if (d->config.jitterMs > 0) {
    const double unit = static_cast<double>(NextRandom(d->rng) >> 11) * 0x1.0p-53;
    at += std::llround(unit * d->config.jitterMs * kNsPerMs);
  }
  at = std::max(at, d->startNs +
                        static_cast<int64_t>(std::llround(d->config.firstDeliveryMs * kNsPerMs)));
  at = std::max(at, d->lastDeliveryNs);
  d->lastDeliveryNs = at;
  d->deliveries.push_back({at, h});

  if (bytes > 0) {
    ++gStats.completed;
    gStats.capturedFrames += bytes / kFrameBytes;
    if (gObserver.onComplete)
      gObserver.onComplete(h, bytes, atNs);
  }
}

/* Completes every header whose last sample has been taken by now. */
void CompleteDue(Device *d) {
  for (int64_t at = NextCompletionNs(d); at <= W().now; at = NextCompletionNs(d))
    CompleteHead(d, d->queue.front()->dwBufferLength, at);
}

/* The callback thread: completions and deliveries as they fall due. */
uint32_t DeviceLoop(Device *d) {
  Lock lock(W().lock);
  Thread *self = Self();
  for (;;) {
    CompleteDue(d);
    if (!d->deliveries.empty() && d->deliveries.front().at <= W().now) {
      PlatWaveHdr *h = d->deliveries.front().h;
      d->deliveries.pop_front();
      lock.unlock();
      d->callback(d, PLAT_WIM_DATA, d->instance, reinterpret_cast<uintptr_t>(h), 0);
      lock.lock();
      continue;
    }
    if (d->closing && d->deliveries.empty())
      return 0;
    const int64_t delivery = d->deliveries.empty() ? kNever : d->deliveries.front().at;
    self->waitsForDevice = d;
    Block(lock, self, std::min(NextCompletionNs(d), delivery), "the sound card's callback thread");
  }
}

bool ValidFormat(const PlatWaveFormat *f) {
  return f && f->wFormatTag == PLAT_WAVE_FORMAT_PCM && f->nChannels == kChannels &&
         f->nSamplesPerSec == kSampleRate && f->wBitsPerSample == kBitsPerSample &&
         f->nBlockAlign == kSampleFrameBytes && f->nAvgBytesPerSec == kBytesPerSecond;
}

std::vector<uint8_t> ToneTable(uint32_t hz) {
  std::vector<uint8_t> table;
  if (hz == 0)
    return table;
  table.resize(kToneFrames * kFrameBytes);
  const double pi = std::acos(-1.0);
  for (uint32_t i = 0; i < kToneFrames; ++i) {
    const auto v =
        static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * pi * hz * i / kToneFrames)));
    const uint8_t lo = static_cast<uint8_t>(v & 0xFF), hi = static_cast<uint8_t>((v >> 8) & 0xFF);
    uint8_t *f = &table[i * kFrameBytes];
    f[0] = lo;
    f[1] = hi;
    f[2] = lo;
    f[3] = hi;
  }
  return table;
}

/* The device behind a handle, with its due completions made; null if the
 * handle is not an open device. */
Device *Open(PlatHandle device) {
  Self();
  if (!IsLive(device, Kind::WaveIn))
    return nullptr;
  Device *d = static_cast<Device *>(device);
  CompleteDue(d);
  return d;
}

bool ValidHeader(const PlatWaveHdr *h, uint32_t size) {
  return h && size == PLAT_WAVEHDR_SIZE;
}

} // namespace

SimWaveStats SimGetWaveStats() {
  Lock lock(W().lock);
  Self();
  if (gOpenDevice)
    CompleteDue(gOpenDevice);
  return gStats;
}

double SimWavePpmAt(int64_t ns) {
  Lock lock(W().lock);
  Self();
  Device *d = gOpenDevice;
  if (!d)
    return W().config.ppm;
  if (!Wanders(d))
    return d->config.ppm;
  if (d->segments.empty())
    return d->config.ppm;
  return SegmentAtNs(d, std::max(ns, d->segments.front().startNs)).ppm;
}

void SimSetWaveObserver(SimWaveObserver observer) {
  Lock lock(W().lock);
  Self();
  gObserver = std::move(observer);
}

extern "C" {

uint32_t PlatWaveInOpen(PlatHandle *device, uint32_t deviceId, const PlatWaveFormat *format,
                        PlatWaveInProc callback, uintptr_t instance, uint32_t flags) {
  Lock lock(W().lock);
  Self();
  if (!device)
    return PLAT_MMSYSERR_INVALPARAM;
  if (deviceId != PLAT_WAVE_MAPPER && deviceId != 0)
    return PLAT_MMSYSERR_BADDEVICEID;
  if (!ValidFormat(format))
    return PLAT_WAVERR_BADFORMAT;
  if ((flags & 0x00070000u) != PLAT_CALLBACK_FUNCTION || !callback)
    return PLAT_MMSYSERR_INVALFLAG;
  if (gOpenDevice)
    return PLAT_MMSYSERR_ALLOCATED;
  Device *d = new Device;
  d->callback = callback;
  d->instance = instance;
  d->config = W().config;
  d->rate = kSampleRate * (1.0L + static_cast<long double>(d->config.ppm) * 1e-6L);
  d->rng = d->config.seed;
  d->wanderRng = d->config.seed ^ 0x5EED5EED5EED5EEDull;
  d->tone = ToneTable(d->config.toneHz);
  d->thread = StartThread([d] { return DeviceLoop(d); });
  if (!d->thread) {
    delete d;
    return PLAT_MMSYSERR_NOMEM;
  }
  W().objects.insert(d);
  gOpenDevice = d;
  gStats = SimWaveStats{};
  *device = d;
  lock.unlock();
  callback(d, PLAT_WIM_OPEN, instance, 0, 0);
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInPrepareHeader(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  Lock lock(W().lock);
  if (!Open(device))
    return PLAT_MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header, headerSize) || !header->lpData)
    return PLAT_MMSYSERR_INVALPARAM;
  header->dwFlags |= PLAT_WHDR_PREPARED;
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInUnprepareHeader(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  Lock lock(W().lock);
  if (!Open(device))
    return PLAT_MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header, headerSize))
    return PLAT_MMSYSERR_INVALPARAM;
  if (header->dwFlags & PLAT_WHDR_INQUEUE)
    return PLAT_WAVERR_STILLPLAYING;
  header->dwFlags &= ~static_cast<uint32_t>(PLAT_WHDR_PREPARED);
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInAddBuffer(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  Lock lock(W().lock);
  Device *d = Open(device);
  if (!d)
    return PLAT_MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header, headerSize))
    return PLAT_MMSYSERR_INVALPARAM;
  if (!(header->dwFlags & PLAT_WHDR_PREPARED))
    return PLAT_WAVERR_UNPREPARED;
  if (header->dwFlags & PLAT_WHDR_INQUEUE)
    return PLAT_WAVERR_STILLPLAYING;
  if (header->dwBufferLength == 0 || header->dwBufferLength % kFrameBytes != 0)
    return PLAT_MMSYSERR_INVALPARAM;
  header->dwFlags = (header->dwFlags & ~static_cast<uint32_t>(PLAT_WHDR_DONE)) | PLAT_WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  if (d->recording && d->queue.empty()) {
    // The samples taken while no header was queued are gone.
    const uint64_t taken = TakenBy(d, W().now);
    if (taken > d->nextPos) {
      gStats.lostFrames += taken - d->nextPos;
      d->nextPos = taken;
    }
  }
  d->queue.push_back(header);
  auto record = d->records.find(header);
  if (record != d->records.end() && record->second.completed) {
    record->second.completed = false;
    ++gStats.requeued;
    if (gObserver.onRequeue)
      gObserver.onRequeue(header, record->second.bytes, record->second.completionNs);
  }
  Kick(d);
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInStart(PlatHandle device) {
  Lock lock(W().lock);
  Device *d = Open(device);
  if (!d)
    return PLAT_MMSYSERR_INVALHANDLE;
  if (!d->recording) {
    d->recording = true;
    d->startNs = W().now + std::llround(std::max(0.0, d->config.startLatencyMs) * kNsPerMs);
    d->nextPos = 0;
    StartSegments(d);
    if (gObserver.onStart)
      gObserver.onStart(d->startNs);
    Kick(d);
  }
  return PLAT_MMSYSERR_NOERROR;
}

namespace {
void StopRecording(Device *d) {
  if (!d->recording)
    return;
  if (!d->queue.empty()) {
    const uint64_t taken = TakenBy(d, W().now);
    const uint64_t room = d->queue.front()->dwBufferLength / kFrameBytes;
    const uint64_t held = taken > d->nextPos ? std::min(taken - d->nextPos, room) : 0;
    if (held > 0)
      CompleteHead(d, static_cast<uint32_t>(held * kFrameBytes), W().now);
  }
  d->recording = false;
  Kick(d);
}
} // namespace

uint32_t PlatWaveInStop(PlatHandle device) {
  Lock lock(W().lock);
  Device *d = Open(device);
  if (!d)
    return PLAT_MMSYSERR_INVALHANDLE;
  StopRecording(d);
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInReset(PlatHandle device) {
  Lock lock(W().lock);
  Device *d = Open(device);
  if (!d)
    return PLAT_MMSYSERR_INVALHANDLE;
  StopRecording(d);
  while (!d->queue.empty())
    CompleteHead(d, 0, W().now);
  Kick(d);
  return PLAT_MMSYSERR_NOERROR;
}

uint32_t PlatWaveInClose(PlatHandle device) {
  Lock lock(W().lock);
  Thread *self = Self();
  Device *d = Open(device);
  if (!d)
    return PLAT_MMSYSERR_INVALHANDLE;
  if (!d->queue.empty())
    return PLAT_WAVERR_STILLPLAYING;
  d->recording = false;
  d->closing = true;
  Kick(d);
  Thread *t = d->thread;
  while (!t->ended) { // the remaining deliveries go out first
    ++t->waiters;
    self->waitOn = {t};
    Block(lock, self, kNever, "PlatWaveInClose");
    --t->waiters;
  }
  lock.unlock();
  d->callback(d, PLAT_WIM_CLOSE, d->instance, 0, 0);
  lock.lock();
  W().objects.erase(d);
  t->handleOpen = false;
  ReleaseThreadIfDone(t);
  if (gOpenDevice == d)
    gOpenDevice = nullptr;
  delete d;
  return PLAT_MMSYSERR_NOERROR;
}

} // extern "C"

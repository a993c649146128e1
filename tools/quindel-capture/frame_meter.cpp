/*
 * frame_meter.cpp - the host's multiplexer output (see frame_meter.h).
 */
#include "frame_meter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "extern/mux.h"
#include "platform/audio_format.h"
#include "quindel_mux.h"

// Each frame the multiplexer hands over is written out or forwarded, counted, and placed in a
// burst by the time since the frame before it. Take overwrites one pending point with every
// measured frame of a burst, so the burst's last frame decides it; Commit then closes the point
// and passes it to the live figures, the envelope, the ring and the CSV. Configure comes before
// the first frame, and StartClock divides start-up frames from measured ones. Finish has to run
// before CloseCsv: a point committed afterwards would open the CSV again with "w" and empty it.
void FrameMeter::Configure(const FrameMeterConfig &config) {
  config_ = config;
  // A finished stretch can add two points before the size is tested, hence the two spare places.
  series_.reserve(config.seriesPoints + 2);
  recent_.reserve(config.insetPoints);
}

// The start time is stored before the flag, so a thread that sees the clock started also reads the
// right t0.
void FrameMeter::StartClock(double t0Ms) {
  t0_ms_.store(t0Ms);
  clock_started_.store(true);
}

namespace {
/* The longest pause between two frames of one captured buffer's burst. */
constexpr double kStopPauseMs = 15;
} // namespace

int32_t FrameMeter::Deliver(void *context, unsigned char, const uint8_t *bytes, uint32_t count) {
  return static_cast<FrameMeter *>(context)->Take(bytes, count);
}

// Output comes first: a frame that cannot be written returns 1 before it is counted or timed.
int32_t FrameMeter::Take(const uint8_t *bytes, uint32_t count) {
  if (config_.forwardStream >= 0) {
    MxBuffer buffer{};
    buffer.dwOne = 1;
    buffer.dwBytes = count;
    buffer.pData = bytes;
    const MxMessage result =
        MxAddBuffer(static_cast<unsigned char>(config_.forwardStream), &buffer);
    if (MxIsFailure(result)) {
      // libavformat's own words, where the container kept them.
      char why[256] = {};
      MxGetStreamError(static_cast<unsigned char>(config_.forwardStream), why, sizeof why);
      write_failed_ = true;
      write_error_ =
          "cannot write " + config_.outputPath + " (" +
          (why[0] ? std::string(why) : "the container refused a frame: " + std::to_string(result)) +
          ")";
      return 1; // the multiplexer refuses the frame
    }
  } else if (config_.output) {
    // Cleared so that a short write which sets no errno reads "write error" and not some older
    // failure.
    errno = 0;
    if (std::fwrite(bytes, 1, count, config_.output) != count || std::fflush(config_.output) != 0) {
      write_failed_ = true;
      write_error_ = "cannot write " + config_.outputPath + " (" +
                     (errno ? std::strerror(errno) : "write error") + ")";
      return 1; // the multiplexer refuses the frame
    }
  }
  if (config_.levels)
    config_.levels->Take(bytes, count);
  const std::vector<uint8_t> &silent = config_.silentFrame;
  if (!silent.empty() && count == silent.size() && std::memcmp(bytes, silent.data(), count) == 0)
    silent_.fetch_add(1);
  const uint64_t frames = frames_.fetch_add(1) + 1;
  // Start-up frames leave before any timing, so they touch neither the pending point nor the last
  // arrival time.
  if (!clock_started_.load()) {
    ++startup_frames_;
    return 0;
  }
  const double now = config_.nowMs();
  const double sinceLast = now - last_arrival_ms_;
  const bool newBurst = !have_pending_ || sinceLast > config_.gapMs;
  // Once the stop is asked, what it hands on may follow the last buffer's
  // burst sooner than gapMs: a pause longer than a burst's own (a buffer's
  // frames come back to back) starts it too.
  const bool flushStarts =
      !in_flush_ && stop_asked_.load() && (newBurst || sinceLast > kStopPauseMs);
  // The old point must be committed before the lines below overwrite pending_. With gapMs at 100,
  // a 20 ms pause normally continues the burst, but once the stop is asked it exceeds 15 ms, so
  // the point is closed and this frame makes none.
  if (have_pending_ && (sinceLast > config_.gapMs || flushStarts))
    Commit();
  if (in_flush_ || flushStarts) {
    in_flush_ = true; // what the stop hands on: counted, no point
    last_arrival_ms_ = now;
    return 0;
  }
  if (newBurst)
    burst_start_ms_ = now;
  SyncPoint &p = pending_;
  p.atMs = burst_start_ms_ - t0_ms_.load();
  // For example, 110 frames with 10 of start-up and none skipped give 100 * 1152 = 115200 sample
  // frames, or 2612.2 ms; if the burst began 2600 ms after t0, the error is +12.2 ms.
  p.audioFrames = (static_cast<int64_t>(frames - startup_frames_) + config_.skippedFrames) *
                  int64_t{kFrameSamples};
  p.errorMs = static_cast<double>(p.audioFrames) / kFramesPerMs - p.atMs;
  p.counters = config_.counters ? config_.counters() : AdjustCounters{};
  // Only the report count matters here, so the returned fill is dropped; Commit compares the count
  // with a later one.
  if (config_.heldFrames)
    config_.heldFrames(&pending_reports_);
  have_pending_ = true;
  last_arrival_ms_ = now;
  return 0;
}

void FrameMeter::Commit() {
  if (config_.heldFrames) {
    // The part of a frame the framer held after the point's buffer.
    uint32_t reports = 0;
    const int32_t held = config_.heldFrames(&reports);
    // A fill of -1 (unknown) or 0 adds nothing. A fill of 576 sample frames would raise the error
    // by 13.1 ms.
    if (held > 0 && reports == pending_reports_ + 1) {
      pending_.audioFrames += held;
      pending_.errorMs = static_cast<double>(pending_.audioFrames) / kFramesPerMs - pending_.atMs;
    }
  }
  const SyncPoint &p = pending_;
  // The first point is taken whatever its size, and on a tie the earlier one stays.
  if (points_count_.load() == 0 || std::fabs(p.errorMs) > std::fabs(largest_.errorMs))
    largest_ = p;
  last_ = p;
  Keep(p);
  if (!config_.csvPath.empty())
    WriteCsv(p);
  last_error_ms_.store(p.errorMs);
  last_inserted_.store(p.counters.inserted);
  last_dropped_.store(p.counters.dropped);
  last_chunk_.store(p.counters.chunk);
  counters_known_.store(p.counters.known);
  // Raised after the figures are stored, so HasError turns true only once there is an error to
  // read.
  points_count_.fetch_add(1);
  have_pending_ = false;
}

void FrameMeter::Keep(const SyncPoint &p) {
  if (config_.insetPoints > 0) {
    if (recent_.size() < config_.insetPoints)
      recent_.push_back(p);
    else
      recent_[recent_next_] = p;
    // The index also advances while the ring fills and is back at 0 when it is full, so it then
    // points at the oldest entry.
    recent_next_ = (recent_next_ + 1) % config_.insetPoints;
  }
  if (config_.seriesPoints == 0)
    return;
  if (stretch_count_ == 0 || p.errorMs < stretch_lo_.errorMs)
    stretch_lo_ = p;
  if (stretch_count_ == 0 || p.errorMs > stretch_hi_.errorMs)
    stretch_hi_ = p;
  if (++stretch_count_ < stretch_)
    return;
  // The stretch is done: its extremes in time order.
  const bool loFirst = stretch_lo_.atMs <= stretch_hi_.atMs;
  series_.push_back(loFirst ? stretch_lo_ : stretch_hi_);
  // Equal times mean that one point is both extremes, and it is kept once.
  if (stretch_lo_.atMs != stretch_hi_.atMs)
    series_.push_back(loFirst ? stretch_hi_ : stretch_lo_);
  stretch_count_ = 0;
  if (series_.size() < config_.seriesPoints)
    return;
  // Full: every two stretches become one, twice as long.
  std::vector<SyncPoint> merged;
  merged.reserve(config_.seriesPoints + 2);
  // Each group of four entries shrinks to its lowest and highest, in their old order: errors 3, 1,
  // 5, 2 leave 1, 5. A shorter group at the end is treated alike.
  for (size_t i = 0; i < series_.size(); i += 4) {
    const size_t end = std::min(series_.size(), i + 4);
    size_t lo = i, hi = i;
    for (size_t k = i; k < end; ++k) {
      if (series_[k].errorMs < series_[lo].errorMs)
        lo = k;
      if (series_[k].errorMs > series_[hi].errorMs)
        hi = k;
    }
    merged.push_back(series_[std::min(lo, hi)]);
    if (lo != hi)
      merged.push_back(series_[std::max(lo, hi)]);
  }
  series_.swap(merged);
  stretch_ *= 2;
}

void FrameMeter::WriteCsv(const SyncPoint &p) {
  // A failed open is remembered, so later points do not try again.
  if (csv_failed_)
    return;
  if (!csv_) {
    csv_ = std::fopen(config_.csvPath.c_str(), "w");
    if (!csv_) {
      csv_failed_ = true;
      csv_error_ =
          "cannot create the CSV file " + config_.csvPath + " (" + std::strerror(errno) + ")";
      return;
    }
    std::fputs("time_ms,audio_frames,sync_error_ms,inserted,dropped,chunk_samples\n", csv_);
  }
  std::fprintf(csv_, "%.3f,%lld,%.3f", p.atMs, static_cast<long long>(p.audioFrames), p.errorMs);
  if (p.counters.known)
    std::fprintf(csv_, ",%d,%d,%d\n", p.counters.inserted, p.counters.dropped, p.counters.chunk);
  else
    std::fputs(",,,\n", csv_);
}

bool FrameMeter::CloseCsv(std::string *error) {
  if (config_.csvPath.empty())
    return true;
  if (!csv_ && !csv_failed_) {
    csv_ = std::fopen(config_.csvPath.c_str(), "w");
    if (csv_)
      std::fputs("time_ms,audio_frames,sync_error_ms,inserted,dropped,chunk_samples\n", csv_);
    else
      csv_failed_ = true, csv_error_ = "cannot create the CSV file " + config_.csvPath + " (" +
                                       std::strerror(errno) + ")";
  }
  if (csv_) {
    errno = 0;
    // Failed writes of earlier rows stay marked on the stream, and the mark must be read before
    // fclose ends it.
    const bool ok = !std::ferror(csv_);
    if (std::fclose(csv_) != 0 || !ok) {
      csv_failed_ = true;
      csv_error_ = "cannot write the CSV file " + config_.csvPath + " (" +
                   (errno ? std::strerror(errno) : "write error") + ")";
    }
    csv_ = nullptr;
  }
  if (csv_failed_)
    *error = csv_error_;
  return !csv_failed_;
}

std::vector<SyncPoint> FrameMeter::RecentPoints() const {
  std::vector<SyncPoint> points;
  if (recent_.size() < config_.insetPoints)
    return recent_;
  // Starts at the oldest entry: a ring of 3 after points 0 to 4 holds 3, 4, 2 with the index at 2,
  // and yields 2, 3, 4.
  for (size_t i = 0; i < recent_.size(); ++i)
    points.push_back(recent_[(recent_next_ + i) % recent_.size()]);
  return points;
}

void FrameMeter::StopAsked() {
  stop_asked_.store(true);
}

void FrameMeter::Finish() {
  // This goes first because the last point may extend or complete the stretch handled below.
  if (have_pending_)
    Commit();
  // The stretch under way.
  if (config_.seriesPoints > 0 && stretch_count_ > 0) {
    const bool loFirst = stretch_lo_.atMs <= stretch_hi_.atMs;
    series_.push_back(loFirst ? stretch_lo_ : stretch_hi_);
    if (stretch_lo_.atMs != stretch_hi_.atMs)
      series_.push_back(loFirst ? stretch_hi_ : stretch_lo_);
    stretch_count_ = 0;
  }
}

AdjustCounters FrameMeter::LastCounters() const {
  AdjustCounters c;
  c.known = counters_known_.load();
  c.inserted = last_inserted_.load();
  c.dropped = last_dropped_.load();
  c.chunk = last_chunk_.load();
  return c;
}

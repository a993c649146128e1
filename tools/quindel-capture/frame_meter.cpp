/*
 * frame_meter.cpp - the host's multiplexer output (see frame_meter.h).
 */
#include "frame_meter.h"

#include <cerrno>
#include <cstring>

#include "extern/mux.h"

namespace {
constexpr int64_t kFrameSamples = 1152;
constexpr double kSamplesPerMs = 44.1;
} // namespace

void FrameMeter::Configure(const FrameMeterConfig &config) {
  config_ = config;
  points_.clear();
  points_.reserve(config.expectedPoints);
}

void FrameMeter::StartClock(double t0Ms) {
  t0_ms_.store(t0Ms);
  clock_started_.store(true);
}

int32_t FrameMeter::Deliver(void *context, unsigned char, const uint8_t *bytes, uint32_t count) {
  return static_cast<FrameMeter *>(context)->Take(bytes, count);
}

int32_t FrameMeter::Take(const uint8_t *bytes, uint32_t count) {
  if (config_.forwardStream >= 0) {
    MxBuffer buffer{};
    buffer.dwOne = 1;
    buffer.dwBytes = count;
    buffer.pData = bytes;
    const MxMessage result =
        MxAddBuffer(static_cast<unsigned char>(config_.forwardStream), &buffer);
    if (MxIsFailure(result)) {
      write_failed_ = true;
      write_error_ = "cannot write " + config_.outputPath +
                     " (the container refused a frame: " + std::to_string(result) + ")";
      return 1; // the multiplexer refuses the frame
    }
  } else if (config_.output) {
    errno = 0;
    if (std::fwrite(bytes, 1, count, config_.output) != count || std::fflush(config_.output) != 0) {
      write_failed_ = true;
      write_error_ = "cannot write " + config_.outputPath + " (" +
                     (errno ? std::strerror(errno) : "write error") + ")";
      return 1; // the multiplexer refuses the frame
    }
  }
  const std::vector<uint8_t> &silent = config_.silentFrame;
  if (!silent.empty() && count == silent.size() && std::memcmp(bytes, silent.data(), count) == 0)
    silent_.fetch_add(1);
  const uint64_t frames = frames_.fetch_add(1) + 1;
  if (!clock_started_.load()) {
    ++startup_frames_;
    return 0;
  }
  const double now = config_.nowMs();
  if (have_pending_ && now - last_arrival_ms_ > config_.gapMs)
    Commit();
  SyncPoint &p = pending_;
  p.atMs = now - t0_ms_.load();
  p.audioFrames =
      (static_cast<int64_t>(frames - startup_frames_) + config_.skippedFrames) * kFrameSamples;
  p.errorMs = static_cast<double>(p.audioFrames) / kSamplesPerMs - p.atMs;
  p.counters = config_.counters ? config_.counters() : AdjustCounters{};
  have_pending_ = true;
  last_arrival_ms_ = now;
  return 0;
}

void FrameMeter::Commit() {
  points_.push_back(pending_);
  last_error_ms_.store(pending_.errorMs);
  last_inserted_.store(pending_.counters.inserted);
  last_dropped_.store(pending_.counters.dropped);
  last_chunk_.store(pending_.counters.chunk);
  counters_known_.store(pending_.counters.known);
  points_count_.fetch_add(1);
  have_pending_ = false;
}

void FrameMeter::Finish() {
  if (have_pending_)
    Commit();
}

AdjustCounters FrameMeter::LastCounters() const {
  AdjustCounters c;
  c.known = counters_known_.load();
  c.inserted = last_inserted_.load();
  c.dropped = last_dropped_.load();
  c.chunk = last_chunk_.load();
  return c;
}

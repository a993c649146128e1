/*
 * frame_meter.h - what the multiplexer receives, and when: the host's
 * output for its stream (MxSetStreamCallback), which writes the frames to
 * the -o file (or hands them on to the multiplexer stream whose output is
 * -o's container), tells silent frames from encoded ones and measures the
 * sync error.
 *
 * How the sync error is measured. Every buffer the multiplexer takes is one
 * MPEG-1 Layer II frame of 1152 sample frames. The audio received is the
 * frames received since recording started times 1152: silent frames count
 * (those that cover time lost before the first buffer stand for real
 * time), but the frames that arrive before recording starts (the start-up
 * run that StartCapture delivers for a positive start-up delay: its zero
 * frame and its silent frames) do not, and the captured frames that a
 * negative start-up delay skips are counted as if they had been received,
 * so that the start-up offset the host asked for is no error. To these
 * whole frames the meter adds the sample frames the framer held once the
 * buffer that made the point had been handed to it (heldFrames, the sound-
 * card source's report after each buffer): after a late start, whose zero
 * cover is sample-exact, the framer holds part of a frame at every
 * buffer's end, and whole frames alone would read up to 26 ms low. That
 * report comes after the point's last frame, so the meter adds it when it
 * commits the point, at the next burst's first frame or at the end: then
 * the latest report is the one that followed the point's buffer exactly
 * when its count of reports is one more than at the point; otherwise (no
 * report, or later buffers reported too, as when the stop hands on a
 * buffer without a whole frame) the point stays in whole frames. The error
 * is that audio / 44.1 less the milliseconds since recording started.
 *
 * A captured buffer reaches the multiplexer as a burst of frames, one right
 * after the other; between bursts the source fills its next buffer. The
 * audio is counted at the last frame of each burst, when the whole buffer
 * has arrived, so that the capture's own buffering is no error: a frame
 * that comes more than gapMs after the one before ends the burst before it.
 * The point's time is that of the burst's first frame: the whole buffer had been
 * captured by then, and the time the library takes to encode the rest of
 * the burst (a few ms in real time) is no error either.
 *
 * Threads: Deliver runs inside MxAddBuffer, one call at a time (the
 * multiplexer holds the stream's lock): on the host's thread during
 * StartCapture, on the library's worker afterwards. The live figures may be
 * read on any thread; the points only once the capture has ended.
 */
#ifndef QUINDEL_CAPTURE_FRAME_METER_H
#define QUINDEL_CAPTURE_FRAME_METER_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "level_meter.h"

/* The library's adjustment counters, where the host build can know them. */
struct AdjustCounters {
  bool known = false;
  int32_t inserted = 0; // sample frames inserted
  int32_t dropped = 0;  // sample frames dropped
  int32_t chunk = 0;    // sample frames per chunk
};

struct SyncPoint {
  double atMs = 0;         // since recording started
  int64_t audioFrames = 0; // sample frames received, as counted above
  double errorMs = 0;      // audioFrames / 44.1 - atMs
  AdjustCounters counters; // at that moment
};

struct FrameMeterConfig {
  FILE *output = nullptr;           // -o, or null
  int forwardStream = -1;           // or the multiplexer stream of -o's container
  std::string outputPath;           // for messages
  std::vector<uint8_t> silentFrame; // the silent frame of the bit rate, or empty
  double gapMs = 100;               // a longer pause ends a burst
  int64_t skippedFrames = 0;        // frames a negative start-up delay skips
  double (*nowMs)() = nullptr;      // the clock of the run
  AdjustCounters (*counters)() = nullptr;
  // The framer's fill after the latest buffer, or -1 when unknown, with
  // the count of such reports (PlatGetHeldFrames); null: whole frames only.
  int32_t (*heldFrames)(uint32_t *reports) = nullptr;
  // What the outputs need of the points (memory stays flat however long
  // the run): the CSV gets every point as it is taken, the picture an
  // envelope of at most seriesPoints points and the last insetPoints
  // points as they are.
  LevelMeter *levels = nullptr; // decodes every frame for the status line, or null
  std::string csvPath;          // --sync-csv, or empty
  size_t seriesPoints = 0;      // 0: none kept
  size_t insetPoints = 0;
};

class FrameMeter {
public:
  void Configure(const FrameMeterConfig &config);
  /* Recording started at t0Ms of the run's clock; frames before it are the
   * start-up run. */
  void StartClock(double t0Ms);
  /* An MxStreamCallback; context is the meter. */
  static int32_t Deliver(void *context, unsigned char stream, const uint8_t *bytes, uint32_t count);
  /* The host asks for the stop now (any thread). The frames of a burst that
   * begins after it are what the stop hands on (the buffers still completed
   * and the recorded part of the one being filled): they are counted but
   * make no point, since that part of a buffer comes with the part of a
   * frame the framer keeps (under 26 ms), which a video on the same clock
   * would not show as an error. */
  void StopAsked();
  /* The capture has ended: the last burst's point is taken. */
  void Finish();

  // Live figures, any thread.
  uint64_t Frames() const { return frames_.load(); }
  uint64_t SilentFrames() const { return silent_.load(); }
  bool HasError() const { return points_count_.load() > 0; }
  double LastErrorMs() const { return last_error_ms_.load(); }
  AdjustCounters LastCounters() const;

  // After the capture.
  uint64_t PointCount() const { return points_count_.load(); }
  const SyncPoint &LastPoint() const { return last_; }
  const SyncPoint &LargestPoint() const { return largest_; } // by magnitude
  /* The envelope: in time order, the lowest and the highest error of every
   * stretch of points, the stretches as short as seriesPoints allows. */
  const std::vector<SyncPoint> &Series() const { return series_; }
  /* The last insetPoints points, in time order. */
  std::vector<SyncPoint> RecentPoints() const;
  uint64_t StartupFrames() const { return startup_frames_; }
  bool WriteFailed() const { return write_failed_; }
  const std::string &WriteError() const { return write_error_; }
  /* Completes the CSV (a header alone when no point was taken); false with
   * *error when it could not be written. */
  bool CloseCsv(std::string *error);

private:
  int32_t Take(const uint8_t *bytes, uint32_t count);
  void Commit();
  void Keep(const SyncPoint &p);
  void WriteCsv(const SyncPoint &p);

  FrameMeterConfig config_;
  std::atomic<bool> clock_started_{false};
  std::atomic<bool> stop_asked_{false};
  bool in_flush_ = false; // the delivering thread's: a burst after the stop is under way
  std::atomic<double> t0_ms_{0};
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> silent_{0};
  std::atomic<uint64_t> points_count_{0};
  std::atomic<double> last_error_ms_{0};
  std::atomic<int32_t> last_inserted_{0}, last_dropped_{0}, last_chunk_{0};
  std::atomic<bool> counters_known_{false};
  uint64_t startup_frames_ = 0;
  bool have_pending_ = false;
  SyncPoint pending_;
  uint32_t pending_reports_ = 0; // the held-frame reports made before pending_'s buffer ended
  double last_arrival_ms_ = 0;
  double burst_start_ms_ = 0; // the first frame of the burst under way arrived then
  SyncPoint last_, largest_;
  // The envelope: series_ holds finished stretches (their lowest and
  // highest point); the stretch under way has taken stretch_count_ of
  // stretch_ points.
  std::vector<SyncPoint> series_;
  uint64_t stretch_ = 1, stretch_count_ = 0;
  SyncPoint stretch_lo_, stretch_hi_;
  std::vector<SyncPoint> recent_; // a ring of insetPoints
  size_t recent_next_ = 0;
  FILE *csv_ = nullptr;
  bool csv_failed_ = false;
  std::string csv_error_;
  bool write_failed_ = false;
  std::string write_error_;
};

#endif

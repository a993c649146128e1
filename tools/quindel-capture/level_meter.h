/*
 * level_meter.h - the peak level of each channel of what the multiplexer
 * receives, for the status line: the frames are decoded (libmpg123) as
 * they arrive, and the highest sample of each channel since the status
 * line last looked is kept. libmpg123 is loaded with the first meter
 * (mpg123_library.h); without it the meter decodes nothing and has no
 * levels to show.
 *
 * Only a run that shows the status line decodes (the real-time benchmark
 * runs with -q and measures the library, not this meter).
 */
#ifndef QUINDEL_CAPTURE_LEVEL_METER_H
#define QUINDEL_CAPTURE_LEVEL_METER_H

#include <atomic>
#include <cstdint>

struct mpg123_handle_struct;
struct Mpg123Functions;

class LevelMeter {
public:
  LevelMeter();
  ~LevelMeter();
  LevelMeter(const LevelMeter &) = delete;
  LevelMeter &operator=(const LevelMeter &) = delete;

  /* One encoded frame (any thread, one at a time). */
  void Take(const uint8_t *bytes, uint32_t count);
  /* The peak of each channel since the last call, in dBFS (-inf for
   * silence); false when no frame was decoded since then. */
  bool Peaks(double *left, double *right);

private:
  const Mpg123Functions *mpg123_; // the library, or null
  mpg123_handle_struct *decoder_ = nullptr;
  std::atomic<int32_t> peak_[2] = {0, 0};
  std::atomic<bool> fresh_{false};
};

/* 20 log10(peak / 32768): 0 dBFS at full scale, -inf for 0. */
double PeakDbfs(int32_t peak);

#endif

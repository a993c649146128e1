/*
 * level_meter.cpp - peak levels of the encoded stream (see level_meter.h).
 */
#include "level_meter.h"

#include <cmath>
#include <cstdlib>

#include "mpg123_library.h"
#include "platform/audio_format.h"

// Decodes encoded frames as they arrive and keeps the highest sample of each channel until Peaks
// collects and resets it. Take and Peaks share only atomics, so they may run on different threads.
// If the library or its feed mode cannot be had, decoder_ stays null, Take does nothing and Peaks
// returns false.
LevelMeter::LevelMeter() : mpg123_(Mpg123Library()) {
  if (!mpg123_)
    return; // no decoder: no levels
  mpg123_->init_();
  int error = 0;
  decoder_ = mpg123_->new_(nullptr, &error);
  if (decoder_) {
    mpg123_->param2_(decoder_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_->open_feed_(decoder_) != MPG123_OK) {
      mpg123_->delete_(decoder_);
      decoder_ = nullptr;
    }
  }
}

LevelMeter::~LevelMeter() {
  if (decoder_)
    mpg123_->delete_(decoder_);
}

void LevelMeter::Take(const uint8_t *bytes, uint32_t count) {
  if (!decoder_)
    return;
  unsigned char pcm[kPcmFrameBytes * 2];
  size_t done = 0;
  int result = mpg123_->decode_(decoder_, bytes, count, pcm, sizeof pcm, &done);
  for (;;) {
    const auto *s = reinterpret_cast<const int16_t *>(pcm);
    int channels = 2;
    long rate = 0;
    int encoding = 0;
    mpg123_->getformat_(decoder_, &rate, &channels, &encoding);
    for (size_t i = 0; i < done / 2; ++i) {
      const int c = channels == 2 ? static_cast<int>(i & 1) : 0;
      const int32_t v = std::abs(static_cast<int32_t>(s[i]));
      int32_t old = peak_[c].load(std::memory_order_relaxed);
      // A failed exchange reloads old, so a reset by Peaks in between is noticed and a higher peak
      // is not overwritten.
      while (v > old && !peak_[c].compare_exchange_weak(old, v, std::memory_order_relaxed)) {
      }
      if (channels != 2) // mono: the same in both
        peak_[1].store(peak_[0].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    if (done > 0)
      fresh_.store(true, std::memory_order_relaxed);
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
      break;
    // Without new input this fetches what the decoder still holds, until it asks for more.
    result = mpg123_->decode_(decoder_, nullptr, 0, pcm, sizeof pcm, &done);
  }
}

bool LevelMeter::Peaks(double *left, double *right) {
  // Clearing the flag first means a frame decoded meanwhile raises it again for the next call.
  if (!fresh_.exchange(false, std::memory_order_relaxed))
    return false;
  *left = PeakDbfs(peak_[0].exchange(0, std::memory_order_relaxed));
  *right = PeakDbfs(peak_[1].exchange(0, std::memory_order_relaxed));
  return true;
}

// Half scale, 16384, gives about -6.02.
double PeakDbfs(int32_t peak) {
  return peak <= 0 ? -INFINITY : 20 * std::log10(peak / 32768.0);
}

/*
 * live_status.cpp - the status line.
 */
#include "live_status.h"

#include <cstdio>

LiveStatus::LiveStatus(bool enabled, bool simulated, double targetSeconds)
    : enabled_(enabled), simulated_(simulated), target_seconds_(targetSeconds) {}

void LiveStatus::Update(double elapsedMs, const FrameMeter &meter) {
  if (!enabled_)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - last_ < std::chrono::milliseconds(200))
    return;
  last_ = now;
  char line[200];
  int n = std::snprintf(line, sizeof line, "\r%8.1f / %.1f s%s  frames %llu  silent %llu",
                        elapsedMs / 1000.0, target_seconds_, simulated_ ? " (virtual)" : "",
                        static_cast<unsigned long long>(meter.Frames()),
                        static_cast<unsigned long long>(meter.SilentFrames()));
  if (meter.HasError() && n > 0 && n < static_cast<int>(sizeof line))
    n += std::snprintf(line + n, sizeof line - n, "  sync %+.1f ms", meter.LastErrorMs());
  const AdjustCounters c = meter.LastCounters();
  if (c.known && n > 0 && n < static_cast<int>(sizeof line))
    std::snprintf(line + n, sizeof line - n, "  +%d/-%d", c.inserted, c.dropped);
  std::fprintf(stderr, "%s\033[K", line);
  std::fflush(stderr);
  shown_ = true;
}

void LiveStatus::Clear() {
  if (!shown_)
    return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

/*
 * live_status.cpp - the status line (see live_status.h).
 */
#include "live_status.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Draws one line on stderr that is rewritten in place. Update limits how often that happens,
// collects the peaks and has StatusLine choose the parts that fit the terminal; Clear wipes the
// line. Both share shown_, which says whether a line is on the screen.
std::string Printf(const char *format, double a, double b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string Count(uint64_t n) {
  return std::to_string(n);
}

/* "2.4 MB", "812 kB", "96 B". */
std::string Size(uint64_t bytes) {
  // One decimal only below 10 MB: 2400000 gives "2.4 MB", 12000000 gives "12 MB".
  if (bytes >= 10000000)
    return Printf("%.0f MB", bytes / 1e6);
  if (bytes >= 1000000)
    return Printf("%.1f MB", bytes / 1e6);
  if (bytes >= 1000)
    return Printf("%.0f kB", bytes / 1e3);
  return std::to_string(bytes) + " B";
}

/* A channel's bar, "L[#####   ]", from -60 to 0 dBFS. */
std::string Bar(char channel, double db) {
  const int cells = 8;
  // Rounded to the nearest cell: -12 dB gives 48 / 60 * 8 + 0.5 = 6.9, so 6 cells. The clamp keeps
  // levels under -60 from giving a negative string length, and infinity is kept from the cast to
  // int.
  const int lit =
      std::isfinite(db) ? std::clamp(static_cast<int>((db + 60) / 60 * cells + 0.5), 0, cells) : 0;
  return std::string(1, channel) + "[" + std::string(lit, '#') + std::string(cells - lit, ' ') +
         "]";
}

/* A channel's peak as a person reads it: "-12", "--" for digital silence. */
std::string Figure(double db) {
  // The floor of -99 keeps the figure within its four columns.
  return std::isfinite(db) ? Printf("%4.0f", std::max(db, -99.0)) : std::string("  --");
}

/* "L[#####   ] -12 R[#####   ] -12 dBFS"; "L[        ] R[        ] silence"
 * when both channels hold only zeros. */
std::string Levels(double leftDb, double rightDb) {
  // With just one channel silent the other form is used, and that channel shows "--".
  if (!std::isfinite(leftDb) && !std::isfinite(rightDb))
    return Bar('L', leftDb) + " " + Bar('R', rightDb) + " silence";
  return Bar('L', leftDb) + Figure(leftDb) + " " + Bar('R', rightDb) + Figure(rightDb) + " dBFS";
}

int TerminalWidth() {
  winsize ws{};
  // Fails when stderr is not a terminal; some terminals report 0 columns. Both cases fall back to
  // 80.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return ws.ws_col;
  return 80;
}

} // namespace

std::string StatusLine(const LiveFigures &f, double targetSeconds, bool simulated, double leftDb,
                       double rightDb, int width) {
  struct Piece {
    int rank; // 0 most important
    std::string text;
  };
  std::vector<Piece> parts;
  parts.push_back({0, Printf("%.1f/%.1f s", f.elapsedMs / 1000.0, targetSeconds) +
                          (simulated ? " virtual" : "")});
  // The levels once a frame has been decoded (none is known before).
  if (f.levels && !std::isnan(leftDb))
    parts.push_back({1, Levels(leftDb, rightDb)});
  if (f.meter->HasError())
    parts.push_back({2, Printf("sync %+.1f ms", f.meter->LastErrorMs())});
  if (f.videoDropped)
    parts.push_back({2, Printf("pictures dropped %.0f", static_cast<double>(*f.videoDropped))});
  if (f.outputBytes)
    parts.push_back({3, Size(*f.outputBytes)});
  if (f.monitorPlayed)
    parts.push_back({4, "played " + std::to_string(*f.monitorPlayed)});
  parts.push_back({5, "frames " + Count(f.meter->Frames())});
  parts.push_back({6, "silent " + Count(f.meter->SilentFrames())});
  const AdjustCounters c = f.meter->LastCounters();
  if (c.known)
    parts.push_back({7, Printf("+%.0f/-%.0f", c.inserted, c.dropped)});

  // The most important parts that fit, in their order; one column is left
  // free so that the cursor never wraps to a new line.
  const int room = std::max(width - 1, 1);
  std::vector<bool> keep(parts.size(), false);
  int used = 0;
  // Parts are chosen by rank but printed in the order they were added. One that does not fit is
  // passed over, and a shorter one of lower importance may still get in. A part with a rank above
  // 7 would not be shown.
  for (int rank = 0; rank <= 7; ++rank)
    for (size_t i = 0; i < parts.size(); ++i)
      if (parts[i].rank == rank) {
        // Two columns for the separator, except before the first part. At width 80 the room is 79:
        // with 70 used, a part of 7 fits and one of 8 does not.
        const int need = static_cast<int>(parts[i].text.size()) + (used ? 2 : 0);
        if (rank == 0 || used + need <= room) { // the time, whatever the width
          keep[i] = true;
          used += need;
        }
      }
  std::string line;
  for (size_t i = 0; i < parts.size(); ++i)
    if (keep[i])
      line += (line.empty() ? "" : "  ") + parts[i].text;
  // Only the time can be too long here, since it is kept without a test.
  if (static_cast<int>(line.size()) > room)
    line.resize(static_cast<size_t>(room));
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

LiveStatus::LiveStatus(bool enabled, bool simulated, double targetSeconds)
    : enabled_(enabled), simulated_(simulated), target_seconds_(targetSeconds) {}

void LiveStatus::Update(const LiveFigures &f) {
  if (!enabled_)
    return;
  const auto now = std::chrono::steady_clock::now();
  // The first call, and the first after Clear, draws at once; later ones wait 200 ms.
  if (shown_ && now - last_ < std::chrono::milliseconds(200))
    return;
  last_ = now;
  if (f.levels) {
    double left = 0, right = 0;
    // Asked only when a line is drawn, so the peaks cover the whole time since the last one. If
    // nothing was decoded the previous levels stay.
    if (f.levels->Peaks(&left, &right))
      left_db_ = left, right_db_ = right;
  }
  const std::string line =
      StatusLine(f, target_seconds_, simulated_, left_db_, right_db_, TerminalWidth());
  // The new text overwrites the old from the left, then the escape sequence erases what a longer
  // earlier line left behind.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void LiveStatus::Clear() {
  // Writes nothing unless a line is shown, so a disabled status line sends no escape sequences.
  if (!shown_)
    return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

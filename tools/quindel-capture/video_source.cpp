/*
 * video_source.cpp - the synthetic pictures and the --video values (see
 * video_source.h).
 */
#include "video_source.h"
#include "number_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

// Reads the video options and output names of the command line, and draws the synthetic pictures.
// Sides must be even because the chroma planes have half the width and half the height.
// Picture::Resize has to run before Fill or DrawTestPicture, which write into the planes it sized;
// DrawTestPicture also keeps its prepared rows in the Picture between calls. IsClapFrame holds no
// state, so its caller must remember the time of the previous picture.
bool ParseSide(const std::string &text, uint32_t *value) {
  double v = 0;
  if (!ParseNumber(text, &v) || v != std::floor(v) || v < 16 || v > 4096 ||
      static_cast<uint32_t>(v) % 2 != 0)
    return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

/* The eight bars of a test card (white, yellow, cyan, green, magenta, red,
 * blue, black), in YCbCr of studio range. */
constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                 {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

} // namespace

namespace {

/* The name's extension with its dot, or empty. */
std::string ExtensionOf(const std::string &path) {
  // A slash after the last dot means that the dot belongs to a directory: out.d/take has no
  // extension.
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return "";
  return path.substr(dot);
}

// The names need their dot. Case does not matter, so TAKE.MKV counts as .mkv.
bool ExtensionIs(const std::string &path, std::initializer_list<const char *> names) {
  const std::string ext = ExtensionOf(path);
  return std::any_of(names.begin(), names.end(),
                     [&](const char *name) { return strcasecmp(ext.c_str(), name) == 0; });
}

} // namespace

bool IsContainerPath(const std::string &path) {
  return ExtensionIs(path, {".mpg", ".ts", ".mkv", ".mp4"});
}

bool IsMatroskaPath(const std::string &path) {
  return ExtensionIs(path, {".mkv"});
}

bool TakesAnyFrameRate(const std::string &path) {
  return ExtensionIs(path, {".mkv", ".mp4"});
}

// A name without an extension is accepted as a plain stream, while an unknown one such as .wav is
// refused.
bool CheckOutputName(const std::string &path, std::string *error) {
  if (ExtensionOf(path).empty() || IsContainerPath(path) || ExtensionIs(path, {".mp2", ".mpa"}))
    return true;
  *error = "-o " + path +
           ": the command writes FILE.mpg (MPEG-2 program stream), FILE.ts (transport "
           "stream), FILE.mkv (Matroska), FILE.mp4 (MP4), or the plain Layer II stream as "
           "FILE.mp2, FILE.mpa or a name without an extension";
  return false;
}

bool ParseFrameRate(const std::string &text, uint32_t *fps, uint32_t *denominator,
                    std::string *error) {
  static const struct {
    const char *text;
    uint32_t fps;
  } kNtsc[] = {{"23.976", 24000}, {"29.97", 30000}, {"59.94", 60000}};
  // Compared as text before any parsing, because these rates are not whole and the number check
  // would refuse them. The spelling must match exactly: 29.970 is not taken.
  for (const auto &rate : kNtsc)
    if (text == rate.text) {
      *fps = rate.fps;
      *denominator = 1001;
      return true;
    }
  double v = 0;
  if (!ParseNumber(text, &v) || v != std::floor(v) || v < 1 || v > 60) {
    *error = "--fps " + text + ": 1 to 60 frames a second, or 23.976, 29.97 or 59.94";
    return false;
  }
  *fps = static_cast<uint32_t>(v);
  *denominator = 1;
  return true;
}

std::string FrameRateText(uint32_t fps, uint32_t denominator) {
  if (denominator <= 1)
    return std::to_string(fps);
  char text[32];
  // 30000 over 1001 prints as 29.970, and dropping the trailing zero gives 29.97, the spelling
  // that ParseFrameRate accepts.
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(fps) / denominator);
  std::string s = text;
  while (s.back() == '0')
    s.pop_back();
  return s;
}

bool IsMpeg2FrameRate(uint32_t fps, uint32_t denominator) {
  if (denominator == 1001)
    return fps == 24000 || fps == 30000 || fps == 60000;
  // A denominator of 0 is treated like 1, as in FrameRateText.
  return denominator <= 1 && (fps == 24 || fps == 25 || fps == 30 || fps == 50 || fps == 60);
}

bool ParseVideoChoice(const std::string &text, VideoChoice *choice, std::string *error) {
  // Filled locally, so *choice keeps its old value when the text is refused.
  VideoChoice s;
  bool ok = true;
  if (text == "testsrc") {
    s.kind = VideoKind::kTestSource;
  } else if (text == "clap" || text.rfind("clap:", 0) == 0) {
    s.kind = VideoKind::kClap;
    // Longer than the bare word means that a setting follows. The prefix clap:every= has 11
    // characters, so clap:every=0.5 leaves 0.5 to parse; clap: with nothing after it is refused.
    if (text.size() > 4)
      ok = text.rfind("clap:every=", 0) == 0 && ParseNumber(text.substr(11), &s.clapEverySeconds) &&
           s.clapEverySeconds >= 0.1 && s.clapEverySeconds <= 3600;
  } else if (text == "v4l2" || (text.rfind("v4l2:", 0) == 0 && text.size() > 5)) {
    s.kind = VideoKind::kCamera;
    if (text.size() > 5)
      s.device = text.substr(5);
  } else {
    ok = false;
  }
  if (!ok) {
    *error = "--video " + text +
             ": the sources are testsrc, clap[:every=S] (0.1 <= S <= 3600) and v4l2[:DEVICE]";
    return false;
  }
  *choice = s;
  return true;
}

bool ParseVideoSize(const std::string &text, uint32_t *width, uint32_t *height,
                    std::string *error) {
  const size_t x = text.find('x');
  // The width is stored before the height is checked, so a failed call may already have changed
  // *width.
  if (x == std::string::npos || !ParseSide(text.substr(0, x), width) ||
      !ParseSide(text.substr(x + 1), height)) {
    *error = "--video-size " + text + ": WxH, each an even number from 16 to 4096";
    return false;
  }
  return true;
}

void Picture::Resize(uint32_t w, uint32_t h) {
  width = w;
  height = h;
  // Luma 16 with chroma 128 is black in studio range, so a new picture starts black rather than
  // green.
  y.assign(static_cast<size_t>(w) * h, 16);
  cb.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
  cr.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
  bars.clear();
}

void Picture::Fill(uint8_t luma, uint8_t blue, uint8_t red) {
  std::memset(y.data(), luma, y.size());
  std::memset(cb.data(), blue, cb.size());
  std::memset(cr.data(), red, cr.size());
}

void DrawTestPicture(Picture *p, uint64_t n) {
  const uint32_t w = p->width, h = p->height, half = w / 2;
  // The rows, once: luma twice the width; chroma for even and for odd
  // shifts (a chroma sample covers two columns), twice half the width each.
  const size_t rowsBytes = size_t{2} * w + 4 * size_t{w};
  if (p->bars.size() != rowsBytes) {
    p->bars.resize(rowsBytes);
    uint8_t *y = p->bars.data(), *cb = y + 2 * size_t{w}, *cr = cb + 2 * size_t{w};
    // For a width of 352 each bar is 44 columns wide, so column 44 starts bar 1. The remainder
    // repeats the bars in the second half of the row.
    auto bar = [w](uint64_t col) { return static_cast<uint32_t>((col % w) * 8 / w); };
    for (uint32_t k = 0; k < 2 * w; ++k)
      y[k] = kBars[bar(k)][0];
    for (uint32_t odd = 0; odd < 2; ++odd)
      for (uint32_t k = 0; k < w; ++k) {
        cb[odd * w + k] = kBars[bar(2 * k + odd)][1];
        cr[odd * w + k] = kBars[bar(2 * k + odd)][2];
      }
  }
  // Each picture starts one column further on, which moves the bars left. The start is below w, so
  // w bytes from there stay inside the doubled row.
  const uint8_t *y = p->bars.data() + n % w;
  // An odd shift falls inside a chroma pair and needs the second set of rows. For n = 5 and w =
  // 352 the offset is 352 + 2, whose sample was taken at column 2 * 2 + 1 = 5, matching the luma.
  const size_t chroma = (n % 2) * w + (n / 2) % half;
  const uint8_t *cb = p->bars.data() + 2 * size_t{w} + chroma;
  const uint8_t *cr = cb + 2 * size_t{w};
  for (uint32_t row = 0; row < h; ++row)
    std::memcpy(&p->y[size_t{row} * w], y, w);
  for (uint32_t row = 0; row < h / 2; ++row) {
    std::memcpy(&p->cb[size_t{row} * half], cb, half);
    std::memcpy(&p->cr[size_t{row} * half], cr, half);
  }
  // A white square that crosses the picture once every 25 frames.
  // (no wider than the picture: a tall, narrow one once wrote past its rows)
  const uint32_t side = std::min(w, std::max<uint32_t>(4, h / 6));
  // At 352 by 288 the side is 48, so left runs from 0 to 304 over 25 pictures, and the square ends
  // exactly at the right edge.
  const uint32_t left = static_cast<uint32_t>((n % 25) * (w - side) / 24);
  const uint32_t top = (h - side) / 2;
  for (uint32_t row = top; row < top + side; ++row)
    std::memset(&p->y[static_cast<size_t>(row) * w + left], 235, side);
}

bool IsClapFrame(int64_t atNs, int64_t previousNs, int64_t everyNs) {
  if (everyNs <= 0 || atNs < everyNs)
    return false;
  // k * everyNs is the latest clap time reached; the picture is white if the previous one came
  // before it. With a period of 1 s, a picture at 1.02 s after one at 0.98 s is white and the next
  // at 1.06 s is not. Several clap times missed between two pictures give one white picture.
  const int64_t k = atNs / everyNs;
  return previousNs < k * everyNs;
}

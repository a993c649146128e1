/*
 * video_source.cpp - the synthetic pictures and the --video values (see
 * video_source.h).
 */
#include "video_source.h"
#include "number_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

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

bool IsContainerPath(const std::string &path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return false;
  const char *ext = path.c_str() + dot;
  return strcasecmp(ext, ".mpg") == 0 || strcasecmp(ext, ".ts") == 0 ||
         strcasecmp(ext, ".mkv") == 0;
}

bool IsMatroskaPath(const std::string &path) {
  return IsContainerPath(path) && strcasecmp(path.c_str() + path.rfind('.'), ".mkv") == 0;
}

bool ParseVideoChoice(const std::string &text, VideoChoice *choice, std::string *error) {
  VideoChoice s;
  bool ok = true;
  if (text == "testsrc") {
    s.kind = VideoKind::kTestSource;
  } else if (text == "clap" || text.rfind("clap:", 0) == 0) {
    s.kind = VideoKind::kClap;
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
  y.assign(static_cast<size_t>(w) * h, 16);
  cb.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
  cr.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
}

void Picture::Fill(uint8_t luma, uint8_t blue, uint8_t red) {
  std::memset(y.data(), luma, y.size());
  std::memset(cb.data(), blue, cb.size());
  std::memset(cr.data(), red, cr.size());
}

void DrawTestPicture(Picture *p, uint64_t n) {
  const uint32_t w = p->width, h = p->height;
  for (uint32_t row = 0; row < h; ++row)
    for (uint32_t col = 0; col < w; ++col) {
      const uint32_t bar = static_cast<uint32_t>(((col + n) % w) * 8 / w);
      p->y[static_cast<size_t>(row) * w + col] = kBars[bar][0];
      if (row % 2 == 0 && col % 2 == 0) {
        const size_t c = static_cast<size_t>(row / 2) * (w / 2) + col / 2;
        p->cb[c] = kBars[bar][1];
        p->cr[c] = kBars[bar][2];
      }
    }
  // A white square that crosses the picture once every 25 frames.
  const uint32_t side = std::max<uint32_t>(4, h / 6);
  const uint32_t left = static_cast<uint32_t>((n % 25) * (w - side) / 24);
  const uint32_t top = (h - side) / 2;
  for (uint32_t row = top; row < top + side; ++row)
    std::memset(&p->y[static_cast<size_t>(row) * w + left], 235, side);
}

bool IsClapFrame(int64_t atNs, int64_t previousNs, int64_t everyNs) {
  if (everyNs <= 0 || atNs < everyNs)
    return false;
  const int64_t k = atNs / everyNs;
  return previousNs < k * everyNs;
}

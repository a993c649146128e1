/*
 * av_pictures.cpp - the command's test picture (--video testsrc) as raw
 * 4:2:0 planar YUV on standard output: av_pictures WIDTH HEIGHT FRAMES.
 * The benchmark feeds it to ffmpeg, so that ffmpeg encodes the very
 * pictures the command encodes.
 */
#include <cstdio>
#include <cstdlib>

#include "video_source.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: av_pictures WIDTH HEIGHT FRAMES\n");
    return 2;
  }
  Picture p;
  p.Resize(static_cast<uint32_t>(std::atoi(argv[1])), static_cast<uint32_t>(std::atoi(argv[2])));
  const long long frames = std::atoll(argv[3]);
  for (long long n = 0; n < frames; ++n) {
    DrawTestPicture(&p, static_cast<uint64_t>(n));
    if (std::fwrite(p.y.data(), 1, p.y.size(), stdout) != p.y.size() ||
        std::fwrite(p.cb.data(), 1, p.cb.size(), stdout) != p.cb.size() ||
        std::fwrite(p.cr.data(), 1, p.cr.size(), stdout) != p.cr.size())
      return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

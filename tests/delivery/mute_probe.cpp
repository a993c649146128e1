/*
 * mute_probe.cpp - a host executable that loads the silent frame for one
 * bit rate from its own directory and prints what it got, so that a test
 * can run it from a folder of its own with files of its choosing.
 *
 * Usage: delivery_mute_probe BITRATE
 * Prints one line: the result of LoadMuteFrame, the silent frame's length
 * and its bytes in hexadecimal ("-" for none).
 */
#include <cstdio>
#include <cstdlib>

#include "pipeline/delivery.h"
#include "state/capture_state.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BITRATE\n", argv[0]);
    return 2;
  }
  const int result = LoadMuteFrame(static_cast<int32_t>(std::atoi(argv[1])));
  std::printf("%d %d ", result, static_cast<int>(gState._iMuteFrameBytes));
  if (gState._iMuteFrameBytes == 0)
    std::printf("-");
  for (int32_t i = 0; i < gState._iMuteFrameBytes; ++i)
    std::printf("%02x", gState._abyMuteFrame[i]);
  std::printf("\n");
  return 0;
}

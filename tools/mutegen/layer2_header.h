/*
 * layer2_header.h - the MPEG-1 Layer II bit-rate index (ISO/IEC 11172-3),
 * shared by the silent-frame generator and the lean encoder of the
 * simulated captures. Header-only and standard C++ alone: the Windows build
 * compiles the generator for the build machine without include paths.
 */
#ifndef QUINDEL_TOOLS_MUTEGEN_LAYER2_HEADER_H
#define QUINDEL_TOOLS_MUTEGEN_LAYER2_HEADER_H

/* The header's bit-rate index of a rate in kbit/s, 0 for a rate that
 * Layer II does not have. */
inline int Layer2BitRateIndex(int kbps) {
  constexpr int kRates[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  for (int i = 1; i < 15; ++i)
    if (kRates[i] == kbps)
      return i;
  return 0;
}

/* The rates at which the standard allows a single channel only (32, 48, 56
 * and 80 kbit/s): their frames carry the single-channel mode. */
inline bool Layer2SingleChannel(int kbps) {
  return kbps == 32 || kbps == 48 || kbps == 56 || kbps == 80;
}

#endif

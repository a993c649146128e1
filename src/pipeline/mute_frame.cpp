/*
 * mute_frame.cpp - the silent frame: MuteFrameTable and its loading from
 * the file "mute%03d.mp2" in the host executable's directory.
 *
 * Every capture start loads the silent frame for its bit rate into
 * _abyMuteFrame: the first N bytes of the file, N from the table (the
 * MPEG-1 Layer II frame length at 44100 Hz); nothing of the content is
 * examined. A bit rate without a row, a path that does not fit MAX_PATH,
 * a missing file or one shorter than N leaves no silent frame
 * (_iMuteFrameBytes 0) for that capture. The path is built whole or not at
 * all: a cut path would name another file.
 */
#include <cstdio>

#include "base/host_files.h"
#include "pipeline/delivery.h"
#include "state/capture_state.h"

namespace {

struct MuteFrameRow {
  int32_t bitRate; // kbit/s
  int32_t bytes;   // 144 x bit rate in bit/s / 44100, rounded
};

/* Searched in this order; the first row with the bit rate counts. */
constexpr MuteFrameRow kMuteFrameTable[] = {
    {64, 209},  {96, 313},  {112, 366}, {128, 418},  {160, 522},
    {192, 627}, {224, 731}, {256, 836}, {320, 1045}, {384, 1254},
};

static_assert(1254 <= kMuteFrameCapacity, "the longest silent frame fits its buffer");

/* Reads exactly bytes bytes of the file at path into the silent-frame
 * buffer: true when all of them arrived. */
bool ReadMuteFile(const char *path, int32_t bytes) {
  FILE *file = std::fopen(path, "rb");
  if (!file)
    return false;
  size_t got = std::fread(gState._abyMuteFrame, 1, static_cast<size_t>(bytes), file);
  std::fclose(file);
  return got == static_cast<size_t>(bytes);
}

} // namespace

int32_t MuteFrameBytesFor(int32_t bitRate) {
  for (const MuteFrameRow &row : kMuteFrameTable)
    if (row.bitRate == bitRate)
      return row.bytes;
  return 0;
}

int LoadMuteFrame(int32_t bitRate) {
  gState._iMuteFrameBytes = 0;
  const int32_t bytes = MuteFrameBytesFor(bitRate);
  if (bytes == 0)
    return 0; // no row: no file is opened
  char name[32];
  std::snprintf(name, sizeof name, "mute%03d.mp2", static_cast<int>(bitRate));
  char path[PLAT_MAX_PATH];
  if (!BuildHostFilePath(path, sizeof path, name))
    return 0;
  if (!ReadMuteFile(path, bytes))
    return 0;
  gState._iMuteFrameBytes = bytes;
  return 1;
}

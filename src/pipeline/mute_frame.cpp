/*
 * mute_frame.cpp - the silent frame: MuteFrameTable, its loading from the
 * file "mute%03d.mp2" in the host executable's directory, and the built-in
 * frame that stands in when no file can be had.
 *
 * Every capture start loads the silent frame for its bit rate into
 * _abyMuteFrame: the first N bytes of the file, N from the table (the
 * MPEG-1 Layer II frame length at 44100 Hz); nothing of the content is
 * examined. The path is built whole or not at all: a cut path would name
 * another file. A bit rate without a row has no silent frame
 * (_iMuteFrameBytes 0) and no file is opened.
 *
 * Silent frames are never lost silently. When the host directory's file
 * cannot be loaded (missing, shorter than N, a path too long for MAX_PATH),
 * the Linux build looks in the installed package's data folder
 * (QUINDEL_DATA_DIR, where the package installs the files), and when that
 * fails too, the frame is built in: the very bytes that the silent-frame
 * generator (tools/mutegen) writes into the files, so that the stream is
 * byte for byte the same either way. LogMuteFrameSource writes which of
 * the two the capture uses into the diagnostic log (nothing for the host
 * directory's file, the usual case).
 */
#include <cstdio>
#include <cstring>

#include "base/host_files.h"
#include "pipeline/delivery.h"
#include "platform/audio_format.h"
#include "state/capture_state.h"

namespace {

struct MuteFrameRow {
  int32_t bitRate; // kbit/s
  int32_t bytes;   // 144 x bit rate in bit/s / 44100, rounded
  uint8_t index;   // the bit rate's index in an MPEG-1 Layer II header
  bool mono;       // single channel: the only mode the standard allows at the rate
};

/* Every rate the encoder library takes; searched in this order, the first
 * row with the bit rate counts. At 32, 48, 56 and 80 kbit/s the encoder
 * writes single-channel frames, and so the silent frame is one. */
constexpr MuteFrameRow kMuteFrameTable[] = {
    {32, 104, 1, true},     {48, 157, 2, true},     {56, 183, 3, true},    {64, 209, 4, false},
    {80, 261, 5, true},     {96, 313, 6, false},    {112, 366, 7, false},  {128, 418, 8, false},
    {160, 522, 9, false},   {192, 627, 10, false},  {224, 731, 11, false}, {256, 836, 12, false},
    {320, 1045, 13, false}, {384, 1254, 14, false},
};

const MuteFrameRow *RowFor(int32_t bitRate) {
  for (const MuteFrameRow &row : kMuteFrameTable)
    if (row.bitRate == bitRate)
      return &row;
  return nullptr;
}

char gMuteFramePath[PLAT_MAX_PATH]; // the file the frame came from, for the log

static_assert(1254 <= kMuteFrameCapacity, "the longest silent frame fits its buffer");

/* Reads exactly bytes bytes of the file at path into the silent-frame
 * buffer: true when all of them arrived. */
bool ReadMuteFile(const char *path, int32_t bytes) {
  // The host folder may be writable by others: no link, no FIFO (safe open).
  PlatHandle file = PlatCreateFile(path, PLAT_FILE_READ | PLAT_FILE_SAFE);
  if (!file)
    return false;
  uint32_t got = 0;
  const bool read =
      PlatReadFile(file, gState._abyMuteFrame, static_cast<uint32_t>(bytes), &got) != 0;
  PlatCloseFile(file);
  return read && got == static_cast<uint32_t>(bytes);
}

/* The built-in frame: a header as the encoder library writes its frames
 * (sync, MPEG-1, Layer II, no CRC; the bit rate; 44100 Hz; the padding bit
 * where the length is one byte over 144 x bit rate / 44100; stereo or
 * single channel, original), then nothing but zero bits: no subband has bits allocated, so
 * a decoder makes digital silence of it. */
void BuildMuteFrame(const MuteFrameRow &row) {
  const bool padded = row.bytes > Layer2FrameBytes(row.bitRate, false);
  std::memset(gState._abyMuteFrame, 0, static_cast<size_t>(row.bytes));
  gState._abyMuteFrame[0] = 0xFF;
  gState._abyMuteFrame[1] = 0xFD;
  gState._abyMuteFrame[2] = static_cast<uint8_t>(row.index << 4 | (padded ? 1 : 0) << 1);
  gState._abyMuteFrame[3] = row.mono ? 0xC4 : 0x04;
}

/* The file's path in the package's data folder. */
bool BuildDataFilePath(char *path, size_t size, const char *name) {
#ifdef QUINDEL_DATA_DIR
  const int n = std::snprintf(path, size, "%s/%s", QUINDEL_DATA_DIR, name);
  if (n > 0 && static_cast<size_t>(n) < size)
    return true;
#endif
  (void)size;
  (void)name;
  path[0] = '\0';
  return false;
}

} // namespace

int32_t MuteFrameBytesFor(int32_t bitRate) {
  const MuteFrameRow *row = RowFor(bitRate);
  return row ? row->bytes : 0;
}

int LoadMuteFrame(int32_t bitRate) {
  gState._iMuteFrameBytes = 0;
  gState._iMuteFrameSource = kMuteFrameNone;
  gMuteFramePath[0] = '\0';
  const MuteFrameRow *row = RowFor(bitRate);
  if (!row)
    return 0; // no row: no file is opened
  char name[32];
  std::snprintf(name, sizeof name, "mute%03d.mp2", static_cast<int>(bitRate));
  char path[PLAT_MAX_PATH];
  gState._iMuteFrameBytes = row->bytes;
  if (BuildHostFilePath(path, sizeof path, name) && ReadMuteFile(path, row->bytes)) {
    gState._iMuteFrameSource = kMuteFrameFile;
    return 1;
  }
  if (BuildDataFilePath(path, sizeof path, name) && ReadMuteFile(path, row->bytes)) {
    std::memcpy(gMuteFramePath, path, sizeof path);
    gState._iMuteFrameSource = kMuteFrameData;
    return 1;
  }
  BuildMuteFrame(*row);
  gState._iMuteFrameSource = kMuteFrameBuiltIn;
  return 0;
}

void LogMuteFrameSource() {
  if (gState._iMuteFrameSource == kMuteFrameBuiltIn)
    LogPrintf("MuteFrame:%4ld built-in\n", static_cast<long>(gState._iMuteFrameBytes));
  else if (gState._iMuteFrameSource == kMuteFrameData)
    LogPrintf("MuteFrame:%4ld %s\n", static_cast<long>(gState._iMuteFrameBytes), gMuteFramePath);
}

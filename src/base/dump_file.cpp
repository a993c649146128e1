/*
 * dump_file.cpp - the dump file: the encoded frames back to back.
 *
 * StartCapture creates it from the host's path; the encoding step appends
 * every encoded frame with DumpWrite on the worker; the worker's common tail
 * at the end of a capture, or the next StartCapture, closes it.
 *
 * The stream writes through a buffer of its own, given at the open, so that
 * the C library does not allocate one at the first frame: a running capture
 * allocates nothing. One dump file is open at a time.
 */
#include <cstdio>

#include "base/host_files.h"
#include "state/capture_state.h"

namespace {
char gDumpBuffer[8192]; // BUFSIZ is only 512 bytes on Windows
} // namespace

bool DumpCreate(const char *path) {
  DumpClose();
  FILE *file = std::fopen(path, "wb");
  if (!file)
    return false;
  std::setvbuf(file, gDumpBuffer, _IOFBF, sizeof gDumpBuffer);
  gState._pDumpFile.store(file, std::memory_order_release);
  return true;
}

void DumpWrite(const uint8_t *data, int32_t bytes) {
  if (FILE *file = gState._pDumpFile.load(std::memory_order_acquire); file && bytes > 0)
    std::fwrite(data, 1, static_cast<size_t>(bytes), file);
}

void DumpClose() {
  if (FILE *file = gState._pDumpFile.exchange(nullptr, std::memory_order_acq_rel))
    std::fclose(file);
}

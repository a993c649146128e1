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
 *
 * A full disk. The first write, flush or close that fails ends the dump
 * file's writing for this capture (_bDumpFailed): nothing more is handed
 * to the stream, so the file keeps the frames that reached it before the
 * failure (the last of them possibly cut short by the full disk) and
 * nothing after it. One log line says how many frames had been handed over
 * by then. The capture itself goes on; the close
 * reports the loss, and the worker's common tail turns it into the status
 * ERR_DUMP_WRITE when nothing graver ended the capture.
 */
#include <cstdio>

#include "base/host_files.h"
#include "state/capture_state.h"

namespace {

char gDumpBuffer[8192]; // BUFSIZ is only 512 bytes on Windows
long gDumpFrames = 0;   // frames handed to the stream in this file

/* Marks the dump file as failed, once, with its log line. */
void DumpFailed(const char *what) {
  if (gState._bDumpFailed.exchange(1, std::memory_order_acq_rel) != 0)
    return;
  LogPrintf("Error!!! DumpFile %s failed after frame:%7ld\n", what, gDumpFrames);
}

} // namespace

bool DumpCreate(const char *path) {
  DumpClose();
  FILE *file = std::fopen(path, "wb");
  if (!file)
    return false;
  std::setvbuf(file, gDumpBuffer, _IOFBF, sizeof gDumpBuffer);
  gDumpFrames = 0;
  gState._bDumpFailed.store(0, std::memory_order_relaxed);
  gState._pDumpFile.store(file, std::memory_order_release);
  return true;
}

void DumpWrite(const uint8_t *data, int32_t bytes) {
  FILE *file = gState._pDumpFile.load(std::memory_order_acquire);
  if (!file || bytes <= 0 || gState._bDumpFailed.load(std::memory_order_acquire) != 0)
    return;
  if (std::fwrite(data, 1, static_cast<size_t>(bytes), file) != static_cast<size_t>(bytes)) {
    DumpFailed("write");
    return;
  }
  ++gDumpFrames;
}

void DumpFlush() {
  FILE *file = gState._pDumpFile.load(std::memory_order_acquire);
  if (file && gState._bDumpFailed.load(std::memory_order_acquire) == 0 && std::fflush(file) != 0)
    DumpFailed("write");
}

bool DumpClose() {
  FILE *file = gState._pDumpFile.exchange(nullptr, std::memory_order_acq_rel);
  if (!file)
    return true;
  // The close hands on what the stream still buffers; when that fails too
  // (the last frames of a disk that has just filled up), the file has lost
  // frames all the same.
  if (std::fclose(file) != 0)
    DumpFailed("close");
  return gState._bDumpFailed.load(std::memory_order_acquire) == 0;
}

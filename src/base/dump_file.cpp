/*
 * dump_file.cpp - the dump file: the encoded frames back to back.
 *
 * StartCapture creates it from the host's path; the encoding step appends
 * every encoded frame with DumpWrite on the worker; the worker's common tail
 * at the end of a capture, or the next StartCapture, closes it.
 *
 * Every frame is one unbuffered write of the platform (platform.h), so
 * that a failure is known at the frame that meets it; a capture writes
 * nothing but the frame itself and allocates nothing. One dump file is open
 * at a time.
 *
 * A full disk. The first write, flush or close that fails ends the dump
 * file's writing for this capture (_bDumpFailed): nothing more is written,
 * so the file keeps the frames that reached it before the failure and
 * nothing after it. A write that the disk took only part of is cut off
 * again, so that the file ends on its last whole frame: a player or a
 * second tool never meets half a frame. One log line says how many frames
 * had been written by then. The capture itself goes on; the close reports
 * the loss, and the worker's common tail turns it into the status
 * ERR_DUMP_WRITE when nothing graver ended the capture.
 */
#include "base/host_files.h"
#include "state/capture_state.h"

namespace {

long gDumpFrames = 0;    // whole frames written to this file
uint64_t gDumpBytes = 0; // their bytes: where the file ends

/* Marks the dump file as failed, once, with its log line. */
void DumpFailed(const char *what) {
  if (gState._bDumpFailed.exchange(1, std::memory_order_acq_rel) != 0)
    return;
  LogPrintf("Error!!! DumpFile %s failed after frame:%7ld\n", what, gDumpFrames);
}

} // namespace

bool DumpCreate(const char *path) {
  DumpClose();
  // The host's own path, as it names it: created or emptied.
  PlatHandle file = PlatCreateFile(path, PLAT_FILE_WRITE);
  if (!file)
    return false;
  gDumpFrames = 0;
  gDumpBytes = 0;
  gState._bDumpFailed.store(0, std::memory_order_relaxed);
  gState._hDumpFile.store(file, std::memory_order_release);
  return true;
}

void DumpWrite(const uint8_t *data, int32_t bytes) {
  PlatHandle file = gState._hDumpFile.load(std::memory_order_acquire);
  if (!file || bytes <= 0 || gState._bDumpFailed.load(std::memory_order_acquire) != 0)
    return;
  uint32_t written = 0;
  if (!PlatWriteFile(file, data, static_cast<uint32_t>(bytes), &written)) {
    if (written != 0)
      PlatSetEndOfFile(file, gDumpBytes); // the part of the frame that got in
    DumpFailed("write");
    return;
  }
  gDumpBytes += static_cast<uint32_t>(bytes);
  ++gDumpFrames;
}

void DumpFlush() {
  PlatHandle file = gState._hDumpFile.load(std::memory_order_acquire);
  if (file && gState._bDumpFailed.load(std::memory_order_acquire) == 0 &&
      !PlatFlushFileBuffers(file))
    DumpFailed("write");
}

bool DumpClose() {
  PlatHandle file = gState._hDumpFile.exchange(nullptr, std::memory_order_acq_rel);
  if (!file)
    return true;
  // The close may still report a write-back that failed (the last frames
  // of a disk that has just filled up): the file has lost frames then.
  if (!PlatCloseFile(file))
    DumpFailed("close");
  return gState._bDumpFailed.load(std::memory_order_acquire) == 0;
}

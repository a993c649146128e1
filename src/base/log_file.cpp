/*
 * log_file.cpp - the diagnostic log "AudioErr.txt".
 *
 * StartCapture opens it (text mode, created or truncated) when the settings
 * and the record flag ask for it; the sound-card stop sequence or the end of
 * the driver wait loop closes it, or else the next StartCapture. Lines come
 * from the worker and the wave-input callback thread; the stream is opened
 * before a capture starts and closed only after its source has stopped, so
 * no write meets the close. Without a log every write is a no-op.
 *
 * The stream writes through a buffer of its own, given at the open: the C
 * library would otherwise allocate one at the first line, which comes while
 * the capture runs (the first drift period), and a running capture
 * allocates nothing. One log is open at a time, so one buffer serves all.
 */
#include <cstdarg>
#include <cstdio>

#include "base/host_files.h"
#include "state/capture_state.h"

namespace {
char gLogBuffer[8192]; // BUFSIZ is only 512 bytes on Windows
} // namespace

bool LogOpen() {
  LogClose();
  /* A host directory too long for the path leaves the capture without a
   * log, as does a file that cannot be created. */
  char path[PLAT_MAX_PATH];
  if (!BuildHostFilePath(path, sizeof path, QUINDEL_LOG_FILE_NAME))
    return false;
  FILE *file = std::fopen(path, "w");
  if (!file)
    return false;
  std::setvbuf(file, gLogBuffer, _IOFBF, sizeof gLogBuffer);
  gState._pLogFile.store(file, std::memory_order_release);
  return true;
}

bool LogIsOpen() {
  return gState._pLogFile.load(std::memory_order_acquire) != nullptr;
}

void LogPrintf(const char *format, ...) {
  FILE *file = gState._pLogFile.load(std::memory_order_acquire);
  if (!file)
    return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
}

void LogClose() {
  if (FILE *file = gState._pLogFile.exchange(nullptr, std::memory_order_acq_rel))
    std::fclose(file);
}

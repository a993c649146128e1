/*
 * log_file.cpp - the diagnostic log "AudioErr.txt".
 *
 * StartCapture opens it (text mode, created or truncated) when the settings
 * and the record flag ask for it; the sound-card stop sequence or the end of
 * the driver wait loop closes it, or else the next StartCapture. Lines come
 * from the worker and the wave-input callback thread; the stream is opened
 * before a capture starts and closed only after its source has stopped, so
 * no write meets the close. Without a log every write is a no-op.
 */
#include <cstdarg>
#include <cstdio>

#include "control/host_files.h"
#include "state/capture_state.h"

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

/*
 * log_file.cpp - the diagnostic log "AudioErr.txt".
 *
 * StartCapture opens it (created or emptied) when the settings and the
 * record flag ask for it; the sound-card stop sequence or the end of the
 * driver wait loop closes it, or else the next StartCapture. Lines come
 * from the worker and the wave-input callback thread; the file is opened
 * before a capture starts and closed only after its source has stopped, so
 * no write meets the close. Without a log every write is a no-op.
 *
 * The log lives in the host folder, where others may be able to write: it
 * is opened the safe way (platform.h, PLAT_FILE_SAFE), so that a symbolic
 * link planted under its name is not followed (a capture run as root would
 * overwrite the link's target) and a FIFO does not hold StartCapture until
 * someone reads it. Such a log is refused: the capture runs without one,
 * the entry in the folder stays as it was, and no "AudioErr.txt" of this
 * capture appears.
 *
 * Each line is formatted into a buffer on the caller's stack and written
 * with one write of the platform: the two threads' lines never mix, and a
 * running capture allocates nothing.
 */
#include <cstdarg>
#include <cstdio>

#include "base/host_files.h"
#include "state/capture_state.h"

namespace {
constexpr size_t kLineBytes = 512; // the longest line is under 100 characters
} // namespace

bool LogOpen() {
  LogClose();
  /* A host directory too long for the path leaves the capture without a
   * log, as does a file that cannot be created or is refused. */
  char path[PLAT_MAX_PATH];
  if (!BuildHostFilePath(path, sizeof path, QUINDEL_LOG_FILE_NAME))
    return false;
  PlatHandle file = PlatCreateFile(path, PLAT_FILE_WRITE | PLAT_FILE_SAFE);
  if (!file)
    return false;
  gState._hLogFile.store(file, std::memory_order_release);
  return true;
}

bool LogIsOpen() {
  return gState._hLogFile.load(std::memory_order_acquire) != nullptr;
}

void LogPrintf(const char *format, ...) {
  PlatHandle file = gState._hLogFile.load(std::memory_order_acquire);
  if (!file)
    return;
  char line[kLineBytes];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length <= 0)
    return;
  const uint32_t bytes =
      static_cast<size_t>(length) < sizeof line ? static_cast<uint32_t>(length) : sizeof line - 1;
  PlatWriteFile(file, line, bytes, nullptr);
}

void LogClose() {
  if (PlatHandle file = gState._hLogFile.exchange(nullptr, std::memory_order_acq_rel))
    PlatCloseFile(file);
}

/*
 * soundcard_seams.cpp - the stand-ins of soundcard_seams.h.
 */
#include "soundcard/soundcard_seams.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "base/capture_stop.h"
#include "base/host_files.h"
#include "fakes/fake_calls.h"
#include "pipeline/drift.h"
#include "pipeline/encoder_binding.h"
#include "pipeline/framer.h"
#include "state/capture_state.h"

namespace seams {
namespace {

struct Seen {
  std::mutex lock;
  std::vector<Chunk> chunks;
  std::vector<DriftRun> driftRuns;
  std::vector<std::string> lines;
  bool logOpen = false;
  bool logClosed = false;
  size_t changeAfter = 0; // 0: no change armed
  int32_t changeTo = 0;
};

Seen &S() {
  static Seen s;
  return s;
}

} // namespace

// changeTo keeps its old value, which is not read while changeAfter is 0.
void Reset() {
  std::lock_guard<std::mutex> g(S().lock);
  S().chunks.clear();
  S().driftRuns.clear();
  S().lines.clear();
  S().logOpen = false;
  S().logClosed = false;
  S().changeAfter = 0;
}

// The count runs from the last Reset, not from this call: with 240 chunks already seen, 241 fires
// on the next one, while 240 never fires.
void ChangeChunkSizeAfter(size_t chunks, int32_t samples) {
  std::lock_guard<std::mutex> g(S().lock);
  S().changeAfter = chunks;
  S().changeTo = samples;
}

// Returns a copy taken under the lock. Each entry still points into the caller's buffer, so its
// bytes are whatever that buffer holds now.
std::vector<Chunk> Chunks() {
  std::lock_guard<std::mutex> g(S().lock);
  return S().chunks;
}

std::vector<DriftRun> DriftRuns() {
  std::lock_guard<std::mutex> g(S().lock);
  return S().driftRuns;
}

void OpenLog() {
  std::lock_guard<std::mutex> g(S().lock);
  S().logOpen = true;
}

bool LogWasClosed() {
  std::lock_guard<std::mutex> g(S().lock);
  return S().logClosed;
}

std::vector<std::string> LogLines() {
  std::lock_guard<std::mutex> g(S().lock);
  return S().lines;
}

// Takes no lock of its own: LogLines locks, and locking twice on one thread would break
// std::mutex's rules.
std::vector<std::string> LogLinesStartingWith(const std::string &prefix) {
  std::vector<std::string> out;
  for (const std::string &line : LogLines())
    if (line.rfind(prefix, 0) == 0)
      out.push_back(line);
  return out;
}

} // namespace seams

using seams::S;

void AddPcmChunk(const uint8_t *data, int32_t length) {
  std::lock_guard<std::mutex> g(S().lock);
  S().chunks.push_back({data, length});
  // The size grows by one per call, so the equality holds once until a Reset.
  if (S().changeAfter != 0 && S().chunks.size() == S().changeAfter) {
    gState._iChunkSamples.store(S().changeTo);
    // Keeps the chunks per frame in step with the new size. The division is by samples, so an
    // armed change must not be 0.
    gState._iChunksPerFrame.store(kPcmFrameBytes / (kSampleFrameBytes * S().changeTo));
  }
}

void CheckAudioDrift() {
  std::lock_guard<std::mutex> g(S().lock);
  S().driftRuns.push_back({gState._iBufferCount.load(), gState._dwTotalBytes.load()});
  // As the controller does, leave the tick it measured with. It lies a second
  // back, so that a test can tell it from a fresh reading of the clock.
  gState._dwLastCheckTick.store(PlatGetTickCount() - 1000u);
}

// The recorder's default answer of 0 means success; a test scripts a non-zero result to have the
// encoder refuse.
bool OpenEncoder(int32_t bitRate, uint32_t encoderParam) {
  return fakes::Record("OpenEncoder", {bitRate, encoderParam}) == 0;
}

bool LogIsOpen() {
  std::lock_guard<std::mutex> g(S().lock);
  return S().logOpen;
}

void LogPrintf(const char *format, ...) {
  // vsnprintf cuts a longer line to 511 characters and the terminator.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> g(S().lock);
  // Lines written while the log is closed are dropped.
  if (S().logOpen)
    S().lines.push_back(line);
}

// The lines stay readable after the close, and logClosed stays set until Reset, even if the log is
// opened again.
void LogClose() {
  std::lock_guard<std::mutex> g(S().lock);
  S().logOpen = false;
  S().logClosed = true;
}

void DumpFlush() {} // no dump file in these tests

/* The error stop the source asks for when its device fails: recorded. */
void RequestErrorStop() {
  fakes::Record("RequestErrorStop", {});
}

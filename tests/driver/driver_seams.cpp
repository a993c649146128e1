/*
 * driver_seams.cpp - the test-local framer, drift controller and log, and
 * the wrapped memory calls (driver_seams.h).
 */
#include "driver_seams.h"

#include <atomic>
#include <cstdint>

#include "base/host_files.h"
#include "fakes/fake_calls.h"
#include "pipeline/drift.h"
#include "pipeline/framer.h"
#include "state/capture_state.h"

namespace {
// Atomic because some tests run the wait loop on a second thread, which reads these while the test
// thread may set them.
std::atomic<void (*)()> gChunkHook{nullptr};
std::atomic<bool> gLogOpen{false};
} // namespace

void seams::SetChunkHook(void (*hook)()) {
  gChunkHook.store(hook);
}
void seams::SetLogOpen(bool open) {
  gLogOpen.store(open);
}

void AddPcmChunk(const uint8_t *data, int32_t length) {
  fakes::Record("AddPcmChunk", {(int64_t)(uintptr_t)data, length});
  // The hook is loaded once, so a concurrent change to null cannot come between the check and the
  // call. The chunk is already recorded when it runs.
  if (auto hook = gChunkHook.load())
    hook();
}

void CheckAudioDrift() {
  // Reads the total at the moment of the call, which lets a test tell whether the current buffer's
  // bytes were counted yet.
  fakes::Record("CheckAudioDrift", {(int64_t)gState._dwTotalBytes.load()});
}

bool LogIsOpen() {
  return gLogOpen.load();
}
void LogClose() {
  fakes::Record("LogClose", {});
  gLogOpen.store(false);
}

void DumpFlush() {} // no dump file in these tests

extern "C" {
PlatHandle __real_PlatGlobalAlloc(uint32_t size);
PlatHandle __real_PlatGlobalFree(PlatHandle mem);

PlatHandle __wrap_PlatGlobalAlloc(uint32_t size) {
  PlatHandle h = __real_PlatGlobalAlloc(size);
  fakes::Record("PlatGlobalAlloc", {(int64_t)(uintptr_t)h});
  return h;
}
PlatHandle __wrap_PlatGlobalFree(PlatHandle mem) {
  // Recorded before the real free: afterwards another thread could be given the same handle and
  // record it first.
  fakes::Record("PlatGlobalFree", {(int64_t)(uintptr_t)mem});
  return __real_PlatGlobalFree(mem);
}
}

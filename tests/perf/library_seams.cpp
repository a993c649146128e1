/*
 * library_seams.cpp - link seams that tell the allocation counter whose code
 * runs (alloc_counter.h), and that mark the frames of a capture.
 *
 * The executable is linked with -Wl,--wrap for every platform function
 * (perf/CMakeLists.txt lists them) and for HandlePcmFrame:
 *  - every platform call runs in a PlatformScope;
 *  - PlatCreateThread starts the library's thread procedure, and
 *    PlatWaveInOpen installs the library's wave-input callback, through a
 *    trampoline that runs it in a CallbackScope: library code, whatever
 *    platform code runs around it on that thread;
 *  - each HandlePcmFrame call, at its end, notes the count of allocations so
 *    far: the frame window (frames.h) runs from the end of the first frame
 *    to the end of the last.
 */
#include <atomic>

#include "perf/alloc_counter.h"
#include "perf/frames.h"
#include "platform/platform.h"

namespace {

/* ---- the frame window ---- */
std::atomic<uint64_t> gFrames{0};
std::atomic<uint64_t> gFirstFrameEnd{0};
std::atomic<uint64_t> gLastFrameEnd{0};

/* ---- the library's thread procedures and wave-input callback ---- */
constexpr int kThreadSlots = 16;
struct ThreadStart {
  PlatThreadProc proc;
  void *arg;
};
ThreadStart gThreadStarts[kThreadSlots];
std::atomic<int> gNextThreadSlot{0};
std::atomic<PlatWaveInProc> gWaveInProc{nullptr};

uint32_t PLAT_CALLBACK ThreadTrampoline(void *slot) {
  const ThreadStart start = *static_cast<ThreadStart *>(slot);
  alloc::CallbackScope library;
  return start.proc(start.arg);
}

void PLAT_CALLBACK WaveInTrampoline(PlatHandle device, uint32_t message, uintptr_t instance,
                                    uintptr_t param1, uintptr_t param2) {
  alloc::CallbackScope library;
  gWaveInProc.load()(device, message, instance, param1, param2);
}

} // namespace

namespace frames {

void Reset() {
  gFrames = 0;
  gFirstFrameEnd = 0;
  gLastFrameEnd = 0;
}

Window Seen() {
  return Window{gFrames.load(), gFirstFrameEnd.load(), gLastFrameEnd.load()};
}

} // namespace frames

/* HandlePcmFrame, the framer's hand-over of every full frame. */
extern "C" void __real_HandlePcmFrame(const uint8_t *frame);
extern "C" void __wrap_HandlePcmFrame(const uint8_t *frame) {
  __real_HandlePcmFrame(frame);
  const uint64_t counted = alloc::Counted();
  if (gFrames.fetch_add(1) == 0)
    gFirstFrameEnd = counted;
  gLastFrameEnd = counted;
}

/* A platform function run in a PlatformScope. */
#define PLATFORM_SEAM(ret, name, params, args)                                                     \
  extern "C" ret __real_##name params;                                                             \
  extern "C" ret __wrap_##name params {                                                            \
    alloc::PlatformScope platform;                                                                 \
    return __real_##name args;                                                                     \
  }

PLATFORM_SEAM(PlatHandle, PlatCreateEvent, (void), ())
PLATFORM_SEAM(int, PlatSetEvent, (PlatHandle e), (e))
PLATFORM_SEAM(int, PlatResetEvent, (PlatHandle e), (e))
PLATFORM_SEAM(int, PlatCloseHandle, (PlatHandle h), (h))
PLATFORM_SEAM(uint32_t, PlatWaitForSingleObject, (PlatHandle h, uint32_t ms), (h, ms))
PLATFORM_SEAM(uint32_t, PlatWaitForMultipleObjects, (uint32_t n, const PlatHandle *h, uint32_t ms),
              (n, h, ms))
PLATFORM_SEAM(uint32_t, PlatGetCurrentThreadId, (void), ())
PLATFORM_SEAM(int, PlatPostThreadMessage, (uint32_t t, uint32_t m, uintptr_t w, intptr_t l),
              (t, m, w, l))
PLATFORM_SEAM(int, PlatGetMessage, (PlatMsg * m), (m))
PLATFORM_SEAM(int, PlatTranslateMessage, (const PlatMsg *m), (m))
PLATFORM_SEAM(intptr_t, PlatDispatchMessage, (const PlatMsg *m), (m))
PLATFORM_SEAM(void, PlatInitializeCriticalSection, (PlatCriticalSection * cs), (cs))
PLATFORM_SEAM(void, PlatEnterCriticalSection, (PlatCriticalSection * cs), (cs))
PLATFORM_SEAM(void, PlatLeaveCriticalSection, (PlatCriticalSection * cs), (cs))
PLATFORM_SEAM(void, PlatDeleteCriticalSection, (PlatCriticalSection * cs), (cs))
PLATFORM_SEAM(uint32_t, PlatGetTickCount, (void), ())
PLATFORM_SEAM(void, PlatSleep, (uint32_t ms), (ms))
PLATFORM_SEAM(PlatHandle, PlatGlobalAlloc, (uint32_t size), (size))
PLATFORM_SEAM(void *, PlatGlobalLock, (PlatHandle m), (m))
PLATFORM_SEAM(int, PlatGlobalUnlock, (PlatHandle m), (m))
PLATFORM_SEAM(PlatHandle, PlatGlobalFree, (PlatHandle m), (m))
PLATFORM_SEAM(uint32_t, PlatGetModuleFileName, (char *b, uint32_t size), (b, size))
PLATFORM_SEAM(void, PlatReportCaptureCounts, (int32_t i, int32_t d), (i, d))
PLATFORM_SEAM(void, PlatReportHeldFrames, (int32_t f), (f))
PLATFORM_SEAM(int32_t, PlatRegOpenKeyRead, (const char *k, PlatHandle *key), (k, key))
PLATFORM_SEAM(int32_t, PlatRegQueryValue,
              (PlatHandle k, const char *n, uint32_t *t, uint8_t *d, uint32_t *s), (k, n, t, d, s))
PLATFORM_SEAM(int32_t, PlatRegCloseKey, (PlatHandle k), (k))
PLATFORM_SEAM(uint32_t, PlatWaveInPrepareHeader, (PlatHandle d, PlatWaveHdr *h, uint32_t s),
              (d, h, s))
PLATFORM_SEAM(uint32_t, PlatWaveInUnprepareHeader, (PlatHandle d, PlatWaveHdr *h, uint32_t s),
              (d, h, s))
PLATFORM_SEAM(uint32_t, PlatWaveInAddBuffer, (PlatHandle d, PlatWaveHdr *h, uint32_t s), (d, h, s))
PLATFORM_SEAM(uint32_t, PlatWaveInStart, (PlatHandle d), (d))
PLATFORM_SEAM(uint32_t, PlatWaveInStop, (PlatHandle d), (d))
PLATFORM_SEAM(uint32_t, PlatWaveInReset, (PlatHandle d), (d))
PLATFORM_SEAM(uint32_t, PlatWaveInClose, (PlatHandle d), (d))

extern "C" PlatHandle __real_PlatCreateThread(PlatThreadProc proc, void *arg, uint32_t *id);
extern "C" PlatHandle __wrap_PlatCreateThread(PlatThreadProc proc, void *arg, uint32_t *id) {
  alloc::PlatformScope platform;
  ThreadStart *slot = &gThreadStarts[gNextThreadSlot.fetch_add(1) % kThreadSlots];
  *slot = ThreadStart{proc, arg};
  return __real_PlatCreateThread(ThreadTrampoline, slot, id);
}

extern "C" uint32_t __real_PlatWaveInOpen(PlatHandle *device, uint32_t id,
                                          const PlatWaveFormat *format, PlatWaveInProc callback,
                                          uintptr_t instance, uint32_t flags);
extern "C" uint32_t __wrap_PlatWaveInOpen(PlatHandle *device, uint32_t id,
                                          const PlatWaveFormat *format, PlatWaveInProc callback,
                                          uintptr_t instance, uint32_t flags) {
  alloc::PlatformScope platform;
  if (callback == nullptr)
    return __real_PlatWaveInOpen(device, id, format, callback, instance, flags);
  gWaveInProc = callback;
  return __real_PlatWaveInOpen(device, id, format, WaveInTrampoline, instance, flags);
}

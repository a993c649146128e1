/*
 * platform_win32.cpp - the platform interface over the real Win32 API.
 *
 * Each function is the Win32 call named beside it in platform.h, with its
 * arguments passed through. Two places do a little more than pass through:
 *  - PlatCreateThread starts the new thread on a trampoline that creates the
 *    thread's message queue (PeekMessageA) before the caller gets the
 *    identifier back, so that a message posted at once is never lost;
 *  - the records PlatWaveHdr and PlatMsg are the Win32 WAVEHDR and MSG
 *    field for field (checked below), so headers pass by address.
 */
#include <windows.h>

#include <mmsystem.h>

#include <cstddef>
#include <new>

#include "platform/platform.h"

static_assert(sizeof(PlatWaveHdr) == sizeof(WAVEHDR), "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, dwBytesRecorded) == offsetof(WAVEHDR, dwBytesRecorded),
              "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, dwFlags) == offsetof(WAVEHDR, dwFlags), "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, lpNext) == offsetof(WAVEHDR, lpNext), "PlatWaveHdr is WAVEHDR");
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(PlatCriticalSection), "critical section fits");
static_assert(PLAT_WAIT_TIMEOUT == WAIT_TIMEOUT && PLAT_WM_QUIT == WM_QUIT, "constants");
static_assert(PLAT_WIM_DATA == WIM_DATA && PLAT_WHDR_DONE == WHDR_DONE, "constants");
static_assert(PLAT_CALLBACK_FUNCTION == CALLBACK_FUNCTION, "constants");

namespace {

CRITICAL_SECTION *Cs(PlatCriticalSection *cs) { return reinterpret_cast<CRITICAL_SECTION *>(cs); }

/* What the trampoline needs; lives on the creating thread's stack until the
 * new thread has signalled `ready`. */
struct ThreadStart {
  PlatThreadProc proc;
  void *arg;
  HANDLE ready;
};

DWORD WINAPI ThreadTrampoline(LPVOID param) {
  ThreadStart *start = static_cast<ThreadStart *>(param);
  PlatThreadProc proc = start->proc;
  void *arg = start->arg;
  MSG msg;
  PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // creates the queue
  SetEvent(start->ready);
  return proc(arg);
}

} // namespace

extern "C" {

PlatHandle PlatCreateEvent(void) { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }
int PlatSetEvent(PlatHandle event) { return SetEvent(event) ? 1 : 0; }
int PlatResetEvent(PlatHandle event) { return ResetEvent(event) ? 1 : 0; }
int PlatCloseHandle(PlatHandle handle) { return CloseHandle(handle) ? 1 : 0; }

uint32_t PlatWaitForSingleObject(PlatHandle handle, uint32_t timeoutMs) {
  return WaitForSingleObject(handle, timeoutMs);
}

uint32_t PlatWaitForMultipleObjects(uint32_t count, const PlatHandle *handles, uint32_t timeoutMs) {
  return WaitForMultipleObjects(count, const_cast<HANDLE *>(handles), FALSE, timeoutMs);
}

PlatHandle PlatCreateThread(PlatThreadProc proc, void *arg, uint32_t *threadId) {
  ThreadStart start{proc, arg, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  if (!start.ready)
    return nullptr;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ThreadTrampoline, &start, 0, &id);
  if (thread)
    WaitForSingleObject(start.ready, INFINITE);
  CloseHandle(start.ready);
  if (thread && threadId)
    *threadId = id;
  return thread;
}

uint32_t PlatGetCurrentThreadId(void) { return GetCurrentThreadId(); }

int PlatPostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return PostThreadMessageA(threadId, message, wParam, lParam) ? 1 : 0;
}

int PlatGetMessage(PlatMsg *out) {
  MSG msg;
  BOOL r = GetMessageA(&msg, nullptr, 0, 0);
  if (r == -1)
    return -1;
  out->message = msg.message;
  out->wParam = msg.wParam;
  out->lParam = msg.lParam;
  return r ? 1 : 0;
}

namespace {
MSG ToMsg(const PlatMsg *m) {
  MSG msg{};
  msg.message = m->message;
  msg.wParam = m->wParam;
  msg.lParam = m->lParam;
  return msg;
}
} // namespace

int PlatTranslateMessage(const PlatMsg *m) {
  MSG msg = ToMsg(m);
  return TranslateMessage(&msg) ? 1 : 0;
}

intptr_t PlatDispatchMessage(const PlatMsg *m) {
  MSG msg = ToMsg(m);
  return DispatchMessageA(&msg);
}

void PlatInitializeCriticalSection(PlatCriticalSection *cs) { InitializeCriticalSection(Cs(cs)); }
void PlatEnterCriticalSection(PlatCriticalSection *cs) { EnterCriticalSection(Cs(cs)); }
void PlatLeaveCriticalSection(PlatCriticalSection *cs) { LeaveCriticalSection(Cs(cs)); }
void PlatDeleteCriticalSection(PlatCriticalSection *cs) { DeleteCriticalSection(Cs(cs)); }

uint32_t PlatGetTickCount(void) { return GetTickCount(); }
void PlatSleep(uint32_t ms) { Sleep(ms); }

PlatHandle PlatGlobalAlloc(uint32_t size) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size); }
void *PlatGlobalLock(PlatHandle mem) { return GlobalLock(mem); }
int PlatGlobalUnlock(PlatHandle mem) { return GlobalUnlock(mem) ? 1 : 0; }
PlatHandle PlatGlobalFree(PlatHandle mem) { return GlobalFree(mem); }

uint32_t PlatGetModuleFileName(char *buffer, uint32_t size) {
  return GetModuleFileNameA(nullptr, buffer, size);
}

int32_t PlatRegOpenKeyRead(const char *subKey, PlatHandle *key) {
  HKEY hk = nullptr;
  LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &hk);
  *key = r == ERROR_SUCCESS ? static_cast<PlatHandle>(hk) : nullptr;
  return r;
}

int32_t PlatRegQueryValue(PlatHandle key, const char *name, uint32_t *type, uint8_t *data,
                          uint32_t *size) {
  DWORD t = 0;
  DWORD n = size ? *size : 0;
  LONG r = RegQueryValueExA(static_cast<HKEY>(key), name, nullptr, &t, data, size ? &n : nullptr);
  if (type)
    *type = t;
  if (size)
    *size = n;
  return r;
}

int32_t PlatRegCloseKey(PlatHandle key) { return RegCloseKey(static_cast<HKEY>(key)); }

uint32_t PlatWaveInOpen(PlatHandle *device, uint32_t deviceId, const PlatWaveFormat *format,
                        PlatWaveInProc callback, uintptr_t instance, uint32_t flags) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = format->wFormatTag;
  wfx.nChannels = format->nChannels;
  wfx.nSamplesPerSec = format->nSamplesPerSec;
  wfx.nAvgBytesPerSec = format->nAvgBytesPerSec;
  wfx.nBlockAlign = format->nBlockAlign;
  wfx.wBitsPerSample = format->wBitsPerSample;
  wfx.cbSize = format->cbSize;
  HWAVEIN hwi = nullptr;
  MMRESULT r = waveInOpen(&hwi, deviceId, &wfx, reinterpret_cast<DWORD_PTR>(callback), instance,
                          flags);
  *device = r == MMSYSERR_NOERROR ? static_cast<PlatHandle>(hwi) : nullptr;
  return r;
}

uint32_t PlatWaveInPrepareHeader(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  return waveInPrepareHeader(static_cast<HWAVEIN>(device), reinterpret_cast<WAVEHDR *>(header),
                             headerSize);
}

uint32_t PlatWaveInUnprepareHeader(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  return waveInUnprepareHeader(static_cast<HWAVEIN>(device), reinterpret_cast<WAVEHDR *>(header),
                               headerSize);
}

uint32_t PlatWaveInAddBuffer(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  return waveInAddBuffer(static_cast<HWAVEIN>(device), reinterpret_cast<WAVEHDR *>(header),
                         headerSize);
}

uint32_t PlatWaveInStart(PlatHandle device) { return waveInStart(static_cast<HWAVEIN>(device)); }
uint32_t PlatWaveInStop(PlatHandle device) { return waveInStop(static_cast<HWAVEIN>(device)); }
uint32_t PlatWaveInReset(PlatHandle device) { return waveInReset(static_cast<HWAVEIN>(device)); }
uint32_t PlatWaveInClose(PlatHandle device) { return waveInClose(static_cast<HWAVEIN>(device)); }

} // extern "C"

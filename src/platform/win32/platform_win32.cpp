/*
 * platform_win32.cpp - the operating-system services of platform.h over the
 * real Win32 API: events and waits, threads with their message queues, the
 * critical section, the tick count and sleeps, global memory, the module
 * file name, files and the registry. The wave input is in wavein_win32.cpp.
 *
 * Each function is the Win32 call named beside it in platform.h, with its
 * arguments passed through. Three places do a little more:
 *  - PlatCreateThread starts the new thread on a trampoline that creates the
 *    thread's message queue (PeekMessageA) before the caller gets the
 *    identifier back, so that a message posted at once is never lost
 *    (PostThreadMessageA fails for a thread that has no queue yet);
 *  - PlatGetModuleFileName always leaves a terminated string, also where
 *    the system (Windows XP) does not terminate a path cut to the buffer;
 *  - PlatRegQueryValue asks for the value's size first and copies nothing
 *    into a buffer that is too small (RegQueryValueExA leaves such a buffer
 *    undefined).
 * The safe file open (PLAT_FILE_SAFE) opens a reparse point as itself
 * (FILE_FLAG_OPEN_REPARSE_POINT) and refuses it, as it refuses a folder or
 * a device, before anything of the file is changed.
 * The registry key is opened for KEY_QUERY_VALUE only: the library never
 * writes its settings. A 32-bit DLL on 64-bit Windows reads the 32-bit view
 * of HKEY_LOCAL_MACHINE (WOW6432Node), where a 32-bit installer writes.
 */
#include <windows.h>

#include <cstddef>

#include "platform/platform.h"

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(PlatCriticalSection), "critical section fits");
static_assert(alignof(CRITICAL_SECTION) <= alignof(PlatCriticalSection), "critical section fits");
static_assert(PLAT_INFINITE == INFINITE && PLAT_WAIT_OBJECT_0 == WAIT_OBJECT_0 &&
                  PLAT_WAIT_TIMEOUT == WAIT_TIMEOUT && PLAT_WAIT_FAILED == WAIT_FAILED &&
                  PLAT_MAXIMUM_WAIT_OBJECTS == MAXIMUM_WAIT_OBJECTS,
              "wait constants");
static_assert(PLAT_WM_QUIT == WM_QUIT && PLAT_WM_USER == WM_USER && PLAT_MAX_PATH == MAX_PATH,
              "message and path constants");
static_assert(PLAT_ERROR_SUCCESS == ERROR_SUCCESS &&
                  PLAT_ERROR_FILE_NOT_FOUND == ERROR_FILE_NOT_FOUND &&
                  PLAT_ERROR_ACCESS_DENIED == ERROR_ACCESS_DENIED &&
                  PLAT_ERROR_INVALID_HANDLE == ERROR_INVALID_HANDLE &&
                  PLAT_ERROR_MORE_DATA == ERROR_MORE_DATA,
              "error codes");
static_assert(PLAT_REG_SZ == REG_SZ && PLAT_REG_BINARY == REG_BINARY &&
                  PLAT_REG_DWORD == REG_DWORD && PLAT_REG_MULTI_SZ == REG_MULTI_SZ &&
                  PLAT_REG_QWORD == REG_QWORD,
              "registry types");

namespace {

CRITICAL_SECTION *Cs(PlatCriticalSection *cs) {
  return reinterpret_cast<CRITICAL_SECTION *>(cs);
}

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
  SetEvent(start->ready);                                     // `start` is gone from here on
  return proc(arg);
}

/* The worker's messages are thread messages (no window), so the MSG handed
 * to TranslateMessage and DispatchMessageA carries no window either. */
MSG ToMsg(const PlatMsg *m) {
  MSG msg{};
  msg.message = m->message;
  msg.wParam = m->wParam;
  msg.lParam = m->lParam;
  return msg;
}

} // namespace

extern "C" {

/* ---- events and waits ---- */
PlatHandle PlatCreateEvent(void) {
  return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}
int PlatSetEvent(PlatHandle event) {
  return SetEvent(event) ? 1 : 0;
}
int PlatResetEvent(PlatHandle event) {
  return ResetEvent(event) ? 1 : 0;
}
int PlatCloseHandle(PlatHandle handle) {
  return CloseHandle(handle) ? 1 : 0;
}

uint32_t PlatWaitForSingleObject(PlatHandle handle, uint32_t timeoutMs) {
  return WaitForSingleObject(handle, timeoutMs);
}

uint32_t PlatWaitForMultipleObjects(uint32_t count, const PlatHandle *handles, uint32_t timeoutMs) {
  return WaitForMultipleObjects(count, const_cast<HANDLE *>(handles), FALSE, timeoutMs);
}

/* ---- threads and thread message queues ---- */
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

uint32_t PlatGetCurrentThreadId(void) {
  return GetCurrentThreadId();
}

/* SetThreadDescription exists from Windows 10 1607 on (and not in every
 * Wine): looked up, not linked. */
void PlatNameThread(const char *name) {
  using SetDescription = HRESULT(WINAPI *)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void *>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadDescription")));
  wchar_t wide[64] = {};
  if (!name || !set || MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, 63) == 0)
    return;
  set(GetCurrentThread(), wide);
}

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

int PlatTranslateMessage(const PlatMsg *m) {
  MSG msg = ToMsg(m);
  return TranslateMessage(&msg) ? 1 : 0;
}

intptr_t PlatDispatchMessage(const PlatMsg *m) {
  MSG msg = ToMsg(m);
  return DispatchMessageA(&msg);
}

/* ---- the critical section ---- */
void PlatInitializeCriticalSection(PlatCriticalSection *cs) {
  InitializeCriticalSection(Cs(cs));
}
void PlatEnterCriticalSection(PlatCriticalSection *cs) {
  EnterCriticalSection(Cs(cs));
}
void PlatLeaveCriticalSection(PlatCriticalSection *cs) {
  LeaveCriticalSection(Cs(cs));
}
void PlatDeleteCriticalSection(PlatCriticalSection *cs) {
  DeleteCriticalSection(Cs(cs));
}

/* ---- time ---- */
uint32_t PlatGetTickCount(void) {
  return GetTickCount();
}
void PlatSleep(uint32_t ms) {
  Sleep(ms);
}

/* ---- global memory ---- */
PlatHandle PlatGlobalAlloc(uint32_t size) {
  return GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
}
void *PlatGlobalLock(PlatHandle mem) {
  return GlobalLock(mem);
}
int PlatGlobalUnlock(PlatHandle mem) {
  return GlobalUnlock(mem) ? 1 : 0;
}
PlatHandle PlatGlobalFree(PlatHandle mem) {
  return GlobalFree(mem);
}

/* ---- the host executable ---- */
uint32_t PlatGetModuleFileName(char *buffer, uint32_t size) {
  if (!buffer || size == 0)
    return 0;
  DWORD length = GetModuleFileNameA(nullptr, buffer, size);
  if (length >= size) { // cut to the buffer; Windows XP leaves it unterminated
    buffer[size - 1] = '\0';
    return size;
  }
  buffer[length] = '\0';
  return length;
}

/* ---- files ---- */
namespace {

/* The safe open's checks on the opened handle: a file on a disk, neither a
 * reparse point (a symbolic link or a junction, opened as itself) nor a
 * folder nor a device; a file for writing is emptied only then. */
bool FinishSafeOpen(HANDLE file, bool write) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info))
    return false;
  const DWORD refused =
      FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  if (info.dwFileAttributes & refused)
    return false;
  return !write || SetEndOfFile(file); // the pointer is at 0 after the open
}

} // namespace

PlatHandle PlatCreateFile(const char *path, uint32_t flags) {
  if (!path || !*path || (flags & (PLAT_FILE_READ | PLAT_FILE_WRITE)) == 0)
    return nullptr;
  const bool write = (flags & PLAT_FILE_WRITE) != 0;
  const bool safe = (flags & PLAT_FILE_SAFE) != 0;
  // The safe open never truncates in the open itself: OPEN_ALWAYS, then
  // SetEndOfFile once the checks have passed.
  const DWORD disposition = !write ? OPEN_EXISTING : safe ? OPEN_ALWAYS : CREATE_ALWAYS;
  const DWORD attributes = FILE_ATTRIBUTE_NORMAL | (safe ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE file =
      CreateFileA(path, write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, disposition, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return nullptr;
  if (safe && !FinishSafeOpen(file, write)) {
    CloseHandle(file);
    return nullptr;
  }
  return file;
}

int PlatReadFile(PlatHandle file, void *data, uint32_t bytes, uint32_t *done) {
  DWORD got = 0;
  const BOOL ok = ReadFile(static_cast<HANDLE>(file), data, bytes, &got, nullptr);
  if (done)
    *done = got;
  return ok ? 1 : 0;
}

int PlatWriteFile(PlatHandle file, const void *data, uint32_t bytes, uint32_t *done) {
  // Both offsets 0xFFFFFFFF: the write goes to the end of the file, whole,
  // as on a handle opened with FILE_APPEND_DATA.
  OVERLAPPED atEnd{};
  atEnd.Offset = 0xFFFFFFFFu;
  atEnd.OffsetHigh = 0xFFFFFFFFu;
  DWORD written = 0;
  const BOOL ok = WriteFile(static_cast<HANDLE>(file), data, bytes, &written, &atEnd);
  if (done)
    *done = written;
  return ok && written == bytes ? 1 : 0;
}

int PlatFlushFileBuffers(PlatHandle file) {
  return FlushFileBuffers(static_cast<HANDLE>(file)) ? 1 : 0;
}

int PlatSetEndOfFile(PlatHandle file, uint64_t size) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(static_cast<HANDLE>(file), position, nullptr, FILE_BEGIN) &&
                 SetEndOfFile(static_cast<HANDLE>(file))
             ? 1
             : 0;
}

int PlatCloseFile(PlatHandle file) {
  return file && CloseHandle(static_cast<HANDLE>(file)) ? 1 : 0;
}

/* ---- the registry ---- */
int32_t PlatRegOpenKeyRead(const char *subKey, PlatHandle *key) {
  HKEY hk = nullptr;
  LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &hk);
  *key = r == ERROR_SUCCESS ? static_cast<PlatHandle>(hk) : nullptr;
  return r;
}

int32_t PlatRegQueryValue(PlatHandle key, const char *name, uint32_t *type, uint8_t *data,
                          uint32_t *size) {
  if (data && !size)
    return ERROR_INVALID_PARAMETER; // as RegQueryValueExA
  DWORD t = REG_NONE;
  DWORD needed = 0;
  LONG r = RegQueryValueExA(static_cast<HKEY>(key), name, nullptr, &t, nullptr, &needed);
  if (r == ERROR_SUCCESS && data && size && needed > *size) {
    r = ERROR_MORE_DATA; // the buffer stays as it was
  } else if (r == ERROR_SUCCESS && data && size) {
    DWORD n = *size;
    r = RegQueryValueExA(static_cast<HKEY>(key), name, nullptr, &t, data, &n);
    needed = n;
  }
  if (type)
    *type = r == ERROR_SUCCESS || r == ERROR_MORE_DATA ? t : REG_NONE;
  if (size && (r == ERROR_SUCCESS || r == ERROR_MORE_DATA))
    *size = needed;
  return r;
}

int32_t PlatRegCloseKey(PlatHandle key) {
  return RegCloseKey(static_cast<HKEY>(key));
}

/* ---- what a capture did: a Windows host reads the diagnostic log ---- */

void PlatReportCaptureCounts(int32_t, int32_t) {}

void PlatReportHeldFrames(int32_t) {}

int32_t PlatGetHeldFrames(uint32_t *reports) {
  if (reports)
    *reports = 0;
  return -1;
}

int PlatGetCaptureCounts(int32_t *, int32_t *) {
  return 0;
}

} // extern "C"

// STUB: the POSIX platform's OS services; replaced file by file.
#include "platform/platform.h"
extern "C" {
PlatHandle PlatCreateEvent(void) { return nullptr; }
int PlatSetEvent(PlatHandle) { return 0; }
int PlatResetEvent(PlatHandle) { return 0; }
int PlatCloseHandle(PlatHandle) { return 0; }
// Fails at once whatever the timeout, so a caller is never blocked waiting for an event that no
// code here could signal.
uint32_t PlatWaitForSingleObject(PlatHandle, uint32_t) { return PLAT_WAIT_FAILED; }
uint32_t PlatWaitForMultipleObjects(uint32_t, const PlatHandle *, uint32_t) { return PLAT_WAIT_FAILED; }
// threads.cpp defines the same C symbol, so a program may link only one of the two definitions.
PlatHandle PlatCreateThread(PlatThreadProc, void *, uint32_t *) { return nullptr; }
uint32_t PlatGetCurrentThreadId(void) { return 0; }
int PlatPostThreadMessage(uint32_t, uint32_t, uintptr_t, intptr_t) { return 0; }
// As with Win32 GetMessage, -1 means an error and 0 means quit; a loop that tests only for nonzero
// would keep running.
int PlatGetMessage(PlatMsg *) { return -1; }
int PlatTranslateMessage(const PlatMsg *) { return 0; }
intptr_t PlatDispatchMessage(const PlatMsg *) { return 0; }
void PlatInitializeCriticalSection(PlatCriticalSection *) {}
void PlatEnterCriticalSection(PlatCriticalSection *) {}
void PlatLeaveCriticalSection(PlatCriticalSection *) {}
void PlatDeleteCriticalSection(PlatCriticalSection *) {}
// The clock stands still: the difference of two readings is 0, so a nonzero timeout measured with
// it never expires.
uint32_t PlatGetTickCount(void) { return 0; }
void PlatSleep(uint32_t) {}
PlatHandle PlatGlobalAlloc(uint32_t) { return nullptr; }
void *PlatGlobalLock(PlatHandle) { return nullptr; }
int PlatGlobalUnlock(PlatHandle) { return 0; }
// GlobalFree's convention: null means freed, so handing the handle back reports failure.
PlatHandle PlatGlobalFree(PlatHandle h) { return h; }
uint32_t PlatGetModuleFileName(char *, uint32_t) { return 0; }
// Leaves the caller's handle variable unwritten, unlike the registry_keys.cpp version, which nulls
// it first.
int32_t PlatRegOpenKeyRead(const char *, PlatHandle *) { return PLAT_ERROR_FILE_NOT_FOUND; }
int32_t PlatRegQueryValue(PlatHandle, const char *, uint32_t *, uint8_t *, uint32_t *) { return PLAT_ERROR_FILE_NOT_FOUND; }
int32_t PlatRegCloseKey(PlatHandle) { return 0; }
}

/*
 * platform.h - the one face of the operating system.
 *
 * Every operating-system service that Quindel uses goes through these
 * functions, and nothing else of the library includes a system header. Each
 * function maps one-to-one onto the Win32 call named beside it, with that
 * call's arguments, results and error codes, so that:
 *  - platform_win32 implements them with the real Win32 API (the DLL);
 *  - posix/ implements them for Linux with threads of our own, message
 *    queues, events, a registry-file reader and ALSA or synthetic wave input;
 *  - tests link a simulated platform whose clock is virtual, or wrap the
 *    POSIX one to inject failures.
 *
 * Handles are opaque pointers. An event, a registry key, a global memory
 * block and a wave-input device are each a different kind of handle; the
 * caller never mixes them. PlatCloseHandle takes events and thread handles.
 *
 * On Linux this is also the API a host uses for the events it hands to
 * QUINDEL_StartWaitEvent, as a Windows host uses kernel32.
 */
#ifndef QUINDEL_PLATFORM_H
#define QUINDEL_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PLAT_CALLBACK __stdcall
#else
#define PLAT_CALLBACK
#endif

#if defined(_WIN32)
#define PLAT_API
#else
#define PLAT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void *PlatHandle;

/* ---- constants, with their Win32 values ---- */
enum {
  PLAT_INFINITE = 0xFFFFFFFFu,    /* INFINITE */
  PLAT_WAIT_OBJECT_0 = 0,         /* WAIT_OBJECT_0 */
  PLAT_WAIT_TIMEOUT = 258,        /* WAIT_TIMEOUT */
  PLAT_WAIT_FAILED = 0xFFFFFFFFu, /* WAIT_FAILED */
  PLAT_MAXIMUM_WAIT_OBJECTS = 64, /* MAXIMUM_WAIT_OBJECTS */
  PLAT_WM_QUIT = 0x0012,          /* WM_QUIT */
  PLAT_WM_USER = 0x0400,          /* WM_USER */
  PLAT_MAX_PATH = 260,            /* MAX_PATH */
  PLAT_ERROR_SUCCESS = 0,         /* ERROR_SUCCESS */
  PLAT_ERROR_FILE_NOT_FOUND = 2,  /* ERROR_FILE_NOT_FOUND */
  PLAT_ERROR_ACCESS_DENIED = 5,   /* ERROR_ACCESS_DENIED */
  PLAT_ERROR_INVALID_HANDLE = 6,  /* ERROR_INVALID_HANDLE */
  PLAT_ERROR_MORE_DATA = 234      /* ERROR_MORE_DATA */
};

/* Registry value types (REG_*). */
enum {
  PLAT_REG_NONE = 0,
  PLAT_REG_SZ = 1,
  PLAT_REG_EXPAND_SZ = 2,
  PLAT_REG_BINARY = 3,
  PLAT_REG_DWORD = 4,
  PLAT_REG_MULTI_SZ = 7,
  PLAT_REG_QWORD = 11
};

/* The separator between a directory and a file name on this platform. */
#if defined(_WIN32)
#define PLAT_PATH_SEPARATOR '\\'
#define PLAT_PATH_SEPARATOR_STR "\\"
#else
#define PLAT_PATH_SEPARATOR '/'
#define PLAT_PATH_SEPARATOR_STR "/"
#endif

/* ---- events (CreateEventA unnamed manual-reset, SetEvent, ResetEvent) ---- */
PLAT_API PlatHandle PlatCreateEvent(void);       /* null on failure */
PLAT_API int PlatSetEvent(PlatHandle event);     /* non-zero on success */
PLAT_API int PlatResetEvent(PlatHandle event);   /* non-zero on success */
PLAT_API int PlatCloseHandle(PlatHandle handle); /* CloseHandle */

/* WaitForSingleObject / WaitForMultipleObjects with bWaitAll FALSE: the
 * lowest signalled index as PLAT_WAIT_OBJECT_0 + i, PLAT_WAIT_TIMEOUT, or
 * PLAT_WAIT_FAILED (a null or unknown handle, count 0 or above 64). */
PLAT_API uint32_t PlatWaitForSingleObject(PlatHandle handle, uint32_t timeoutMs);
PLAT_API uint32_t PlatWaitForMultipleObjects(uint32_t count, const PlatHandle *handles,
                                             uint32_t timeoutMs);

/* ---- threads and thread message queues ---- */
typedef uint32_t(PLAT_CALLBACK *PlatThreadProc)(void *arg);

typedef struct PlatMsg {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
} PlatMsg;

/* CreateThread with the default stack size and no flags. The handle is
 * waitable (signalled when the thread has ended) and closed with
 * PlatCloseHandle; null on failure. A thread's message queue exists from
 * its creation, so a message may be posted to it at once. */
PLAT_API PlatHandle PlatCreateThread(PlatThreadProc proc, void *arg, uint32_t *threadId);
PLAT_API uint32_t PlatGetCurrentThreadId(void);
/* Names the calling thread as debuggers, `top -H`, `ps -L` and /proc show
 * it (Linux keeps the first 15 characters); does nothing where the system
 * has no thread names. */
PLAT_API void PlatNameThread(const char *name);
/* PostThreadMessageA: non-zero when queued; 0 for an unknown thread. */
PLAT_API int PlatPostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam);
/* GetMessageA(msg, NULL, 0, 0) for the calling thread: blocks; 0 when the
 * message is PLAT_WM_QUIT, -1 on failure, otherwise non-zero. Messages come
 * in posting order. */
PLAT_API int PlatGetMessage(PlatMsg *msg);
PLAT_API int PlatTranslateMessage(const PlatMsg *msg);     /* TranslateMessage */
PLAT_API intptr_t PlatDispatchMessage(const PlatMsg *msg); /* DispatchMessageA */

/* ---- the critical section ---- */
typedef struct PlatCriticalSection {
  union {
    unsigned char bytes[64];
    void *align_pointer;
    uint64_t align_64;
  } opaque;
} PlatCriticalSection;

PLAT_API void PlatInitializeCriticalSection(PlatCriticalSection *cs);
PLAT_API void PlatEnterCriticalSection(PlatCriticalSection *cs);
PLAT_API void PlatLeaveCriticalSection(PlatCriticalSection *cs);
PLAT_API void PlatDeleteCriticalSection(PlatCriticalSection *cs);

/* ---- time ---- */
PLAT_API uint32_t PlatGetTickCount(void); /* GetTickCount: ms, wraps at 2^32 */
PLAT_API void PlatSleep(uint32_t ms);     /* Sleep */

/* ---- global memory: GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size),
 * GlobalLock, GlobalUnlock, GlobalFree ---- */
PLAT_API PlatHandle PlatGlobalAlloc(uint32_t size); /* null on failure */
PLAT_API void *PlatGlobalLock(PlatHandle mem);      /* null on failure */
PLAT_API int PlatGlobalUnlock(PlatHandle mem);      /* as GlobalUnlock */
PLAT_API PlatHandle PlatGlobalFree(PlatHandle mem); /* null on success */

/* ---- the host executable ---- */
/* GetModuleFileNameA(NULL, buffer, size): the characters copied without the
 * terminator, 0 on failure; a path that does not fit is cut to size - 1
 * characters and size is returned. */
PLAT_API uint32_t PlatGetModuleFileName(char *buffer, uint32_t size);

/* ---- files: CreateFileA, ReadFile, WriteFile, FlushFileBuffers,
 * SetFilePointerEx with SetEndOfFile, CloseHandle ----
 * The library's every file (the dump file, the diagnostic log, the
 * silent-frame files) goes through these, unbuffered: each write is one
 * call of the system, and lands whole at the end of the file, also when
 * several threads write to it (as with FILE_APPEND_DATA).
 *
 * PLAT_FILE_SAFE is the open for a file in a folder that others may write
 * to (the host folder): it never follows a symbolic link (nor, on Windows,
 * a reparse point), takes a regular file only (not a FIFO, a device or a
 * folder), and never blocks in the open (a FIFO without a reader would
 * hold it for ever). A write open that is refused so leaves what is at the
 * path untouched: the file is emptied only once it is known to be a
 * regular file. */
enum {
  PLAT_FILE_READ = 0x1,  /* an existing file, for reading (GENERIC_READ, OPEN_EXISTING) */
  PLAT_FILE_WRITE = 0x2, /* created or emptied, for writing (GENERIC_WRITE, CREATE_ALWAYS) */
  PLAT_FILE_SAFE = 0x4   /* see above */
};

/* Null on failure (a missing file to read, a folder that cannot be
 * written, an open that PLAT_FILE_SAFE refuses). */
PLAT_API PlatHandle PlatCreateFile(const char *path, uint32_t flags);
/* Reads up to bytes: non-zero on success, *done the bytes read (fewer at
 * the end of the file). */
PLAT_API int PlatReadFile(PlatHandle file, void *data, uint32_t bytes, uint32_t *done);
/* Writes all of bytes: non-zero when all were written. On failure *done
 * says how many reached the file before it (a disk that filled up takes
 * part of a write). */
PLAT_API int PlatWriteFile(PlatHandle file, const void *data, uint32_t bytes, uint32_t *done);
/* Hands what the system holds of the file to the device: non-zero on
 * success. */
PLAT_API int PlatFlushFileBuffers(PlatHandle file);
/* The file ends at size bytes, and the next write goes there: non-zero on
 * success. */
PLAT_API int PlatSetEndOfFile(PlatHandle file, uint64_t size);
/* Closes the file (also when it reports a failure, as of the data's last
 * write-back): non-zero on success. */
PLAT_API int PlatCloseFile(PlatHandle file);

/* ---- the registry (below HKEY_LOCAL_MACHINE) ---- */
/* RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, key):
 * read access only. PLAT_ERROR_SUCCESS or an error code. */
PLAT_API int32_t PlatRegOpenKeyRead(const char *subKey, PlatHandle *key);
/* RegQueryValueExA(key, name, NULL, type, data, size): on entry *size is the
 * buffer's size; PLAT_ERROR_MORE_DATA when the data is longer (nothing
 * copied), PLAT_ERROR_FILE_NOT_FOUND for a missing value. type may be null. */
PLAT_API int32_t PlatRegQueryValue(PlatHandle key, const char *name, uint32_t *type, uint8_t *data,
                                   uint32_t *size);
PLAT_API int32_t PlatRegCloseKey(PlatHandle key); /* RegCloseKey */

/* ---- wave input (waveInOpen and its companions) ---- */
enum {
  PLAT_WAVE_MAPPER = 0xFFFFFFFFu,       /* WAVE_MAPPER */
  PLAT_CALLBACK_FUNCTION = 0x00030000u, /* CALLBACK_FUNCTION */
  PLAT_WAVE_FORMAT_PCM = 1,
  PLAT_WIM_OPEN = 0x3BE,  /* 958 */
  PLAT_WIM_CLOSE = 0x3BF, /* 959 */
  PLAT_WIM_DATA = 0x3C0,  /* 960 */
  PLAT_WHDR_DONE = 0x01,
  PLAT_WHDR_PREPARED = 0x02,
  PLAT_WHDR_INQUEUE = 0x10,
  PLAT_MMSYSERR_NOERROR = 0,
  PLAT_MMSYSERR_ERROR = 1,
  PLAT_MMSYSERR_BADDEVICEID = 2,
  PLAT_MMSYSERR_ALLOCATED = 4,
  PLAT_MMSYSERR_INVALHANDLE = 5,
  PLAT_MMSYSERR_NODRIVER = 6,
  PLAT_MMSYSERR_NOMEM = 7,
  PLAT_MMSYSERR_INVALFLAG = 10,
  PLAT_MMSYSERR_INVALPARAM = 11,
  PLAT_WAVERR_BADFORMAT = 32,
  PLAT_WAVERR_STILLPLAYING = 33,
  PLAT_WAVERR_UNPREPARED = 34
};

/* WAVEFORMATEX, field by field. */
typedef struct PlatWaveFormat {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
} PlatWaveFormat;

/* WAVEHDR, with its layout (32 bytes on 32-bit x86). */
typedef struct PlatWaveHdr {
  char *lpData;
  uint32_t dwBufferLength;
  uint32_t dwBytesRecorded;
  uintptr_t dwUser;
  uint32_t dwFlags;
  uint32_t dwLoops;
  struct PlatWaveHdr *lpNext;
  uintptr_t reserved;
} PlatWaveHdr;

#define PLAT_WAVEHDR_SIZE ((uint32_t)sizeof(PlatWaveHdr))

/* waveInProc: (device, message, instance, first and second parameter). For
 * WIM_DATA the first parameter is the completed header. */
typedef void(PLAT_CALLBACK *PlatWaveInProc)(PlatHandle device, uint32_t message, uintptr_t instance,
                                            uintptr_t param1, uintptr_t param2);

PLAT_API uint32_t PlatWaveInOpen(PlatHandle *device, uint32_t deviceId,
                                 const PlatWaveFormat *format, PlatWaveInProc callback,
                                 uintptr_t instance, uint32_t flags);
PLAT_API uint32_t PlatWaveInPrepareHeader(PlatHandle device, PlatWaveHdr *header,
                                          uint32_t headerSize);
PLAT_API uint32_t PlatWaveInUnprepareHeader(PlatHandle device, PlatWaveHdr *header,
                                            uint32_t headerSize);
PLAT_API uint32_t PlatWaveInAddBuffer(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize);
PLAT_API uint32_t PlatWaveInStart(PlatHandle device);
PLAT_API uint32_t PlatWaveInStop(PlatHandle device);
PLAT_API uint32_t PlatWaveInReset(PlatHandle device);
PLAT_API uint32_t PlatWaveInClose(PlatHandle device);

/* ---- what a capture did, for the host (no Win32 counterpart) ----
 * The library reports, as the last step of every capture's end and before
 * it sets the host's event, the sample frames its framer inserted and
 * dropped over that capture. The POSIX and simulated platforms keep the
 * last report for the host, which reads it once its event is set:
 * quindel-capture prints exact counts with or without the diagnostic log.
 * On Windows the report is a no-op (a Windows host reads the log). */
PLAT_API void PlatReportCaptureCounts(int32_t inserted, int32_t dropped);
/* The last report: non-zero when a capture has reported since the process
 * started; *inserted and *dropped are left alone otherwise. */
PLAT_API int PlatGetCaptureCounts(int32_t *inserted, int32_t *dropped);
/* The sound-card source reports, after it has handed each captured buffer
 * to the framer, the sample frames the framer then holds (part of a frame,
 * under 1152): the host's sync meter adds them to the whole frames it has
 * received when it measures that buffer. The POSIX and simulated platforms
 * keep the last report; PlatGetHeldFrames returns it, or -1 before the
 * first. A report stays until the next one (the next capture's first
 * buffer replaces it). On Windows the report is a no-op. */
PLAT_API void PlatReportHeldFrames(int32_t frames);
/* *reports (when given) counts the reports since the process started, so
 * that a reader knows which buffer the value followed. */
PLAT_API int32_t PlatGetHeldFrames(uint32_t *reports);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__i386__)
static_assert(sizeof(PlatWaveHdr) == 32, "WAVEHDR is 32 bytes on 32-bit x86");
#endif

#endif /* QUINDEL_PLATFORM_H */

/*
 * quindel.h - the public C API of Quindel, the audio-capture component.
 *
 * Quindel records stereo 16-bit PCM at 44100 Hz from a sound card (wave
 * input) or from a capture card's driver, keeps the sample count in step
 * with the wall clock, encodes MPEG-1 Layer II frames and hands them, with
 * silent frames where time must be covered, to the multiplexer.
 *
 * Ownership and lifetime, stated once for the whole API:
 *  - Every record (OpenParams, StartParams, DynamicConfig) is read during
 *    the call that receives it; the library keeps no pointer to the record.
 *  - The variables that OpenParams points to (pStatus, pChannel) belong to
 *    the host and must stay valid until QUINDEL_Close returns. pThreadId is
 *    written once, during a successful QUINDEL_Open.
 *  - pszRegistryKey is read during QUINDEL_Open only; pszDumpFile during
 *    QUINDEL_StartCapture only.
 *  - An event handed to QUINDEL_StartWaitEvent must stay valid until another
 *    one replaces it or QUINDEL_Close returns: in sound-card mode the worker
 *    sets the saved event at every later stop, including the one Close posts.
 *  - The library is open at most once at a time. The host calls Open; then,
 *    per capture, StartCapture, StartWaitEvent, a stop and a wait on its
 *    event; then Close.
 *
 * On Windows (32-bit x86) every function uses the stdcall convention and is
 * exported undecorated. On Linux, event handles are those of the platform
 * library (quindel_platform.h: PlatCreateEvent, PlatWaitForSingleObject).
 */
#ifndef QUINDEL_H
#define QUINDEL_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define QUINDEL_CALL __stdcall
#else
#define QUINDEL_CALL
#endif

#if defined(_WIN32)
#define QUINDEL_API
#else
#define QUINDEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An operating-system handle: a Windows HANDLE, or a platform handle. */
typedef void *QuindelHandle;

/* Status codes. */
enum {
  ERR_NONE = 0,             /* success */
  RES_LAST_BUFFER = 1,      /* driver gave the buffer back with result 31 */
  RES_REQUEUED = 2,         /* buffer processed and handed back */
  ERR_EVENT_CREATE = 5,     /* a driver buffer's event (internal only) */
  ERR_ALLOC = 7,            /* setting up a driver buffer failed */
  ERR_LOCK = 8,             /* locking a driver buffer (internal only) */
  ERR_BAD_BUFFER = 11,      /* driver buffer below 4096 bytes (internal) */
  ERR_DUMP_OPEN = 17,       /* creating the dump file failed */
  ERR_DUMP_WRITE = 18,      /* status variable: the dump file lost frames */
  ERR_CAPTURE_FAILED = 19,  /* driver failure, or error stop in driver mode */
  ERR_EVENT_NOT_FOUND = 22, /* the event belongs to no driver buffer */
  ERR_REQUEUE = 23,         /* the driver did not accept a buffer */
  ERR_NO_MEMORY = 44,       /* Open could not obtain its memory */
  ERR_SOUNDCARD_START = 59, /* the sound card did not start; or not open */
  ERR_MUX = 61,             /* the multiplexer refused a frame */
  ERR_CAPTURE_RUNNING = 62, /* a capture is still running: StartCapture, driver buffers */
  ERR_NO_START_PARAMS = 63, /* StartCapture: no StartParams record (NULL) */
  ERR_ENCODER_OPEN = 64,    /* StartCapture: the encoder cannot open the bit rate */
  ERR_DEVICE_LOST = 65,     /* status variable: the sound card stopped delivering */
  ERR_DEVICE_CLOCK = 66,    /* status variable: the sound card's clock is plainly wrong */
  ERR_START_DELAY = 67      /* StartCapture: iStartDelay beyond QUINDEL_MAX_START_DELAY_MS */
};

/* The longest start-up delay StartCapture takes in sound-card mode, either
 * way (ten minutes: 22968 silent frames, or as much captured audio
 * skipped). */
enum { QUINDEL_MAX_START_DELAY_MS = 600000 };

/* The longest sleep of the wave input's open that the setting SoundSleep
 * gives: a larger value sleeps this long. */
enum { QUINDEL_MAX_SOUND_SLEEP_MS = 2000 };

/*
 * The two sound-card failures end a running capture by an error stop, as a
 * refused frame does: the host's event is set, and the stream and dump file
 * hold every frame captured up to the failure.
 *  65 ERR_DEVICE_LOST: the device reported a failure (it was unplugged, its
 *     driver or sound server went away: a re-queued buffer refused with
 *     MMSYSERR_NODRIVER), or it delivered no buffer for 5000 ms, about ten
 *     buffer times and twice the slowest start seen from a sound server.
 *  66 ERR_DEVICE_CLOCK: over one drift period the device delivered more than
 *     5 % more or fewer sample frames than the wall clock allows (a device at
 *     48000 Hz where 44100 were asked for, or one with no clock at all),
 *     beyond what single-sample corrections can follow; the diagnostic log
 *     says the measured rate.
 */

/*
 * What StartCapture returns: 0; a refusal that changes nothing (62: the
 * capture started last has not ended yet, that is its host event has not
 * been set; it goes on untouched and nothing new is opened; 63; 59 when the
 * library is not open, in both modes, with no file created; 67 in
 * sound-card mode for an iStartDelay beyond QUINDEL_MAX_START_DELAY_MS
 * either way, with no file created); or a failed start that leaves no
 * capture running (17; 64: the encoder cannot encode the bit rate, as with
 * 0 or 129 kbit/s, found before any file is created or the status written;
 * 59: the sound card did not start, its dump file closed at the next stop
 * or start). A failed start is a capture that has ended: an event handed
 * over for it is set at once. In driver mode a capture ends when its wait
 * loop ends, and the loop runs on the event handed over once the capture
 * has started: after a stop, QUINDEL_StartWaitEvent must still be called
 * for a capture that never had one.
 *
 * A stop that another thread asks for while StartCapture runs either ends
 * the capture being started, as a stop does (StartCapture returns 0, the
 * capture ends with its files whole and its event set, and the start-up
 * run of silent frames ends at once), or, asked for before the start began,
 * is answered as a stop of the capture before and never reaches the new
 * one.
 *
 * What the status variable holds once the host's event is set: 0; 61 (the
 * multiplexer refused a frame; 19 in driver mode, which takes its place);
 * 19 (driver-mode error stop); or 18 when the capture would otherwise have
 * ended with 0 but its dump file lost frames: a write or the close of the
 * dump file failed (a full disk). The dump file then holds the whole
 * frames written before the failure and nothing after it (a frame the disk
 * took only part of is cut off again); the capture itself and the
 * multiplexer's stream are not affected. 61 and 19 take precedence.
 * An error stop is its capture's: once the wait loop has reported it, a
 * wait loop the host runs itself (QUINDEL_WaitEvent) before the next start
 * returns 0.
 *
 * The diagnostic log "AudioErr.txt" and the silent-frame files are opened
 * in the host folder without following a symbolic link, as regular files
 * only, never waiting in the open: where a link, a FIFO or anything but a
 * regular file stands under their names, the capture runs without a log
 * and with the built-in silent frame, and the entry is left as it is.
 *
 * The host's event answers one capture: the one running when it is handed
 * over with QUINDEL_StartWaitEvent, or the one that has just ended as long
 * as that capture's end has not been told to an event handed over for it;
 * otherwise (after the end was told, and before the first capture) the
 * next capture. The event is set at the end of every capture; an event
 * handed over for a capture that has ended is set at once. Every stop call
 * (QUINDEL_UserStopWaitEvent, QUINDEL_ErrorStopWaitEvent) made when no
 * capture runs sets the saved event again, unless it answers the next
 * capture: a host that hands its event over before its next StartCapture
 * is never told that the last capture ended again. A stop asked for after
 * a capture has ended never stops or signals a later capture.
 * WM_CAPTURE_WAIT carries in its lParam the serial of the capture its event
 * answers; one the host posts itself with lParam 0 answers the current
 * capture.
 *
 * Driver buffers: QUINDEL_AllocateBuffers replaces the set that exists (the
 * old set is released first); QUINDEL_AllocateBuffers and
 * QUINDEL_FreeBuffers return 62 and change nothing while a driver capture
 * runs (from its start until its wait loop has ended); Close releases
 * driver buffers in both modes. QUINDEL_StopPlayBack sets the monitor
 * playback up only from Open to Close (0 and nothing set up otherwise).
 */

/* Worker-thread messages (WM_USER + 2 to + 5); the host may post them. */
enum {
  WM_CAPTURE_WAIT = 1026, /* wParam: an event of the host */
  WM_CAPTURE_STOP = 1027,
  WM_CAPTURE_IDLE = 1028,
  WM_CAPTURE_DATA = 1029
};

/* Handed by address to QUINDEL_Open. */
typedef struct OpenParams {
  QuindelHandle hDevice;      /* capture-card device handle */
  uint32_t dwReserved;        /* not used */
  int32_t *pStatus;           /* host's status variable */
  uint32_t *pThreadId;        /* receives the worker's thread identifier */
  uint32_t *pChannel;         /* host's capture channel, read at every call */
  const char *pszRegistryKey; /* settings key below HKLM, or null */
  uint8_t byMuxStream;        /* multiplexer stream number */
} OpenParams;

/* Handed by address to QUINDEL_StartCapture. */
typedef struct StartParams {
  int32_t bRecord;         /* 0 preview (with monitor on), else record */
  int32_t iBitRate;        /* kbit/s */
  uint32_t dwEncoderParam; /* handed unchanged to the encoder */
  int32_t iStartDelay;     /* ms; > 0 silent frames, < 0 skipped audio */
  int32_t iSyncOffset;     /* sample frames per drift period */
  int32_t bMuxEnable;      /* non-zero: frames go to the multiplexer */
  const char *pszDumpFile; /* dump file path, or null */
} StartParams;

/* Handed by address to QUINDEL_DyUpdataConfig. */
typedef struct DynamicConfig {
  QuindelHandle hDevice; /* new capture-card device handle */
  uint8_t byMuxStream;   /* new multiplexer stream number */
} DynamicConfig;

/* Lifecycle and stop. */
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_Open(const OpenParams *params);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_Close(void);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_StartCapture(const StartParams *params);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_StartWaitEvent(QuindelHandle event);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_UserStopWaitEvent(void);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_ErrorStopWaitEvent(void);

/* Configuration. */
QUINDEL_API void QUINDEL_CALL QUINDEL_DyUpdataConfig(const DynamicConfig *config);

/* Driver buffers and the wait loop. */
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_AllocateBuffers(void);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_FreeBuffers(void);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_AddBuffers(void);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_WaitEvent(void);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_HandleBufferEvents(QuindelHandle event);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_AudioLostData(uint32_t *lost);

/* Sample adjustment. */
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_IncreaseSampleCount(int32_t n);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_DecreaseSampleCount(int32_t n);

/* Encoder speed. */
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_IncreaseSpeed(int32_t n);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_DecreaseSpeed(int32_t n);

/* Monitor playback. */
QUINDEL_API void QUINDEL_CALL QUINDEL_StartPlayPCM(void);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_PausePlayPCM(void);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_RestartPlayPCM(void);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_StartPlayBack(void);
QUINDEL_API int32_t QUINDEL_CALL QUINDEL_StopPlayBack(void);

#ifdef __cplusplus
}
#endif

/* The record layouts of the 32-bit x86 ABI, checked by C++ and by C11. */
#if defined(__cplusplus) && defined(__i386__)
#include <cstddef>
static_assert(offsetof(OpenParams, hDevice) == 0x00, "OpenParams layout");
static_assert(offsetof(OpenParams, dwReserved) == 0x04, "OpenParams layout");
static_assert(offsetof(OpenParams, pStatus) == 0x08, "OpenParams layout");
static_assert(offsetof(OpenParams, pThreadId) == 0x0C, "OpenParams layout");
static_assert(offsetof(OpenParams, pChannel) == 0x10, "OpenParams layout");
static_assert(offsetof(OpenParams, pszRegistryKey) == 0x14, "OpenParams layout");
static_assert(offsetof(OpenParams, byMuxStream) == 0x18, "OpenParams layout");
static_assert(offsetof(StartParams, bRecord) == 0x00, "StartParams layout");
static_assert(offsetof(StartParams, iBitRate) == 0x04, "StartParams layout");
static_assert(offsetof(StartParams, dwEncoderParam) == 0x08, "StartParams layout");
static_assert(offsetof(StartParams, iStartDelay) == 0x0C, "StartParams layout");
static_assert(offsetof(StartParams, iSyncOffset) == 0x10, "StartParams layout");
static_assert(offsetof(StartParams, bMuxEnable) == 0x14, "StartParams layout");
static_assert(offsetof(StartParams, pszDumpFile) == 0x18, "StartParams layout");
static_assert(sizeof(StartParams) == 28, "StartParams: seven 32-bit fields");
static_assert(offsetof(DynamicConfig, hDevice) == 0x00, "DynamicConfig layout");
static_assert(offsetof(DynamicConfig, byMuxStream) == 0x04, "DynamicConfig layout");
#elif !defined(__cplusplus) && defined(__i386__) && defined(__STDC_VERSION__) &&                   \
    __STDC_VERSION__ >= 201112L
#include <stddef.h>
_Static_assert(offsetof(OpenParams, hDevice) == 0x00, "OpenParams layout");
_Static_assert(offsetof(OpenParams, dwReserved) == 0x04, "OpenParams layout");
_Static_assert(offsetof(OpenParams, pStatus) == 0x08, "OpenParams layout");
_Static_assert(offsetof(OpenParams, pThreadId) == 0x0C, "OpenParams layout");
_Static_assert(offsetof(OpenParams, pChannel) == 0x10, "OpenParams layout");
_Static_assert(offsetof(OpenParams, pszRegistryKey) == 0x14, "OpenParams layout");
_Static_assert(offsetof(OpenParams, byMuxStream) == 0x18, "OpenParams layout");
_Static_assert(offsetof(StartParams, bRecord) == 0x00, "StartParams layout");
_Static_assert(offsetof(StartParams, iBitRate) == 0x04, "StartParams layout");
_Static_assert(offsetof(StartParams, dwEncoderParam) == 0x08, "StartParams layout");
_Static_assert(offsetof(StartParams, iStartDelay) == 0x0C, "StartParams layout");
_Static_assert(offsetof(StartParams, iSyncOffset) == 0x10, "StartParams layout");
_Static_assert(offsetof(StartParams, bMuxEnable) == 0x14, "StartParams layout");
_Static_assert(offsetof(StartParams, pszDumpFile) == 0x18, "StartParams layout");
_Static_assert(sizeof(StartParams) == 28, "StartParams: seven 32-bit fields");
_Static_assert(offsetof(DynamicConfig, hDevice) == 0x00, "DynamicConfig layout");
_Static_assert(offsetof(DynamicConfig, byMuxStream) == 0x04, "DynamicConfig layout");
#endif

#endif /* QUINDEL_H */

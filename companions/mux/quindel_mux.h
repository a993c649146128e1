/*
 * quindel_mux.h - the multiplexer library's host interface: where each
 * stream's audio goes, and how much of it went.
 *
 * The capture library hands the multiplexer MPEG audio one buffer at a time
 * through MxAddBuffer(stream, MxBuffer *) (declared with the MxBuffer record
 * in the capture library's src/extern/mux.h). For each of the 256 streams
 * the multiplexer appends what it takes, in the order it takes it, to that
 * stream's output, so that the output holds the audio exactly as it came:
 * encoded and silent frames back to back, a plain MPEG-1 Layer II stream.
 *
 * Outputs. A host names a stream's output with MxSetStreamFile (a file,
 * created or truncated at once) or MxSetStreamCallback (a function of its
 * own). A stream whose output was never named takes the one named by the
 * environment variable QUINDEL_MUX_OUTPUT, looked at once, at the stream's
 * first buffer:
 *   - a path without "%u" is stream 0's output; other streams have none;
 *   - a pattern with "%u" gives every stream its own file, "%u" standing
 *     for the stream number in decimal ("/tmp/audio%u.mp2": stream 3 writes
 *     /tmp/audio3.mp2); "%%" stands for one "%", any other "%" for itself;
 *   - unset or empty: no output.
 * The file is created or truncated at that first buffer. A stream without
 * an output counts what it takes and drops it.
 *
 * Every buffer goes to the file before MxAddBuffer returns (written and
 * flushed, so that a failure shows at once and a crash of the host loses
 * nothing taken) or through the callback, which runs inside MxAddBuffer on
 * the caller's thread. The caller reuses its bytes at once: the multiplexer
 * keeps no pointer to them, and a callback must copy what it keeps.
 *
 * Failures. The multiplexer never loses audio silently: when a stream's
 * output does not take a buffer, MxAddBuffer refuses it, the output is given
 * up (a file is closed), and every later buffer of that stream is refused
 * too, so that the stream never has a hole in its middle. The capture
 * library stops its capture with status 61 at the first refusal. Naming an
 * output again, or MxCloseStream, ends the refusals. A failed write may
 * have left part of the refused buffer in the file.
 *
 * Threads. All functions may be called from any thread at any time; the
 * buffers of one stream are appended one after the other. MxGetStreamStats
 * never waits for a write in progress. A callback must not call the
 * functions of this header for its own stream (it would wait for itself).
 *
 * Linkage: C, the platform's default calling convention (cdecl on 32-bit
 * Windows, as MxAddBuffer); undecorated names.
 */
#ifndef QUINDEL_MUX_H
#define QUINDEL_MUX_H

#include <stdint.h>

#if defined(_WIN32) && defined(QUINDEL_COMPANION_EXPORTS)
#define MX_API __declspec(dllexport)
#elif defined(_WIN32)
#define MX_API __declspec(dllimport)
#else
#define MX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The result of MxAddBuffer and of the functions below. 2, 3, 4, 8 and 11
 * are failures: the bytes were not taken. Every other value means that
 * they were. */
typedef int32_t MxMessage;

enum {
  MX_OK = 0,             /* taken: appended to the stream's output */
  MX_DROPPED = 1,        /* taken: the stream has no output; counted, dropped */
  MX_ERR_BAD_BUFFER = 2, /* no record, a kind (offset 0) other than 1, flags
                            (offset 16) other than 0, or bytes without an
                            address */
  MX_ERR_WRITE = 3,      /* the output did not take the bytes: the file write
                            or flush failed, or the callback returned non-zero;
                            the output is given up */
  MX_ERR_FAILED = 4,     /* the stream's output failed before (MX_ERR_WRITE or
                            MX_ERR_OPEN); refused until an output is named
                            again or the stream is closed */
  MX_ERR_TOO_LARGE = 8,  /* more than MX_MAX_BUFFER_BYTES: a damaged record */
  MX_ERR_OPEN = 11       /* the stream's file could not be created */
};

/* The largest buffer taken: far above any MPEG audio frame (at most 1728
 * bytes). */
#define MX_MAX_BUFFER_BYTES 65536u

/* The MxBuffer record as the multiplexer reads it: offset 0 the kind (1:
 * MPEG audio bytes), offset 4 the byte count, offsets 8 and 12 reserved
 * (not read), offset 16 the flags (none defined: 0), offset 20 the address.
 * A buffer of 0 bytes is taken and counted; nothing is appended. */

/* A host's output: called once for every buffer of one byte or more with
 * the stream number and the bytes, which are valid during the call only.
 * Returns 0 when it took them; anything else is a write failure. */
typedef int32_t (*MxStreamCallback)(void *context, unsigned char stream, const uint8_t *bytes,
                                    uint32_t count);

/* The stream's output becomes the file at path, created or truncated now
 * ("wb"); a file named before is closed first. A null path: no output (the
 * environment is not looked at). Returns MX_OK, or MX_ERR_OPEN when the file
 * cannot be created: the stream then refuses its buffers with MX_ERR_FAILED
 * until an output is named again. The stream's counts start again at 0. */
MX_API MxMessage MxSetStreamFile(unsigned char stream, const char *path);

/* The stream's output becomes callback(context, ...); a file named before
 * is closed first. A null callback: no output. When this returns, the
 * previous output is no longer used. Returns MX_OK. The stream's counts
 * start again at 0. */
MX_API MxMessage MxSetStreamCallback(unsigned char stream, MxStreamCallback callback,
                                     void *context);

/* The buffers and bytes the stream has taken since its output was last
 * named (or since the library was loaded), as one consistent pair; either
 * pointer may be null. Returns MX_OK, or MX_ERR_FAILED while the stream's
 * output has failed. */
MX_API MxMessage MxGetStreamStats(unsigned char stream, uint64_t *bytes, uint64_t *buffers);

/* Closes the stream's output (a file is flushed and closed); its later
 * buffers are counted and dropped until an output is named again, and the
 * environment is not looked at again. The counts stay. Returns MX_OK, or
 * MX_ERR_WRITE when the file could not be closed cleanly. */
MX_API MxMessage MxCloseStream(unsigned char stream);

#ifdef __cplusplus
}
#endif

#endif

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
 * Every buffer goes to the plain file before MxAddBuffer returns (written
 * and flushed, so that a failure shows at once and a crash of the host
 * loses nothing taken) or through the callback, which runs inside
 * MxAddBuffer on the caller's thread. A container holds at most about a
 * second of media back (see Containers below). The caller reuses its bytes at once: the multiplexer
 * keeps no pointer to them, and a callback must copy what it keeps.
 *
 * Failures. The multiplexer never loses audio silently: when a stream's
 * output does not take a buffer, MxAddBuffer refuses it, the output is given
 * up (a file is closed), and every later buffer of that stream is refused
 * too, so that the stream never has a hole in its middle; MxGetStreamError
 * says why ("No space left on device"). The capture
 * library stops its capture with status 61 at the first refusal. Naming an
 * output again, or MxCloseStream, ends the refusals. A failed write may
 * have left part of the refused buffer in the file.
 *
 * Threads. All functions may be called from any thread at any time; the
 * buffers of one stream are appended one after the other. MxGetStreamStats
 * never waits for a write in progress. A callback must not call the
 * functions of this header for its own stream (it would wait for itself).
 *
 * Containers. A file named through MxSetStreamFile (or QUINDEL_MUX_OUTPUT)
 * whose name ends in one of these extensions (in any case) is written as a
 * container by libavformat, with the audio in it as it came (copied, never
 * encoded again; silent frames included):
 *   .mpg  MPEG program stream (MPEG-2), video in MPEG-2;
 *   .ts   MPEG transport stream, video in MPEG-2;
 *   .mkv  Matroska, video in H.264 (libx264; MPEG-4 part 2 without it);
 *   .mp4  MP4, fragmented, video as in Matroska.
 * Every other name, ".mp2" among them, is the plain audio stream above.
 * A container without video declared holds the audio alone.
 * The audio frames are stamped by their count, as a multiplexer that
 * trusts the sample count does: frame k of the stream (a buffer of one
 * byte or more; 0-byte buffers are counted and stand for no audio) at
 * k x 1152 / 44100 s after the stream's first frame, so that whatever
 * drift the capture leaves shows in the file. A stream may also carry
 * video: MxSetStreamVideo declares it after the file was named and before
 * the first buffer, MxSetRecordingStart says when recording started, and
 * MxAddVideoFrame hands in each picture with the time it was captured on
 * the host's clock. Both timelines count from the moment recording
 * started: the audio frames taken before MxSetRecordingStart (the start-up
 * run of a capture with a start-up delay) lie before it, so that the
 * first frame taken after it is due at that moment; a picture captured t
 * after it is shown t after it, on the grid of the frame rate. The file's
 * own time 0 is the audio stream's first frame. The video ends with the
 * sound: a picture that would begin after the last audio frame is left
 * out. The container's header is written at the stream's first buffer or
 * picture, its trailer when the output is closed or replaced
 * (MxCloseStream, MxSetStreamFile, MxSetStreamCallback), or when the
 * process exits with the output still open.
 *
 * Crashes. A container holds back at most about a second of media time
 * of what it has taken: libavformat waits at most half a second for one
 * stream to interleave it with the other (the program stream's muxer
 * holds the sound while no pictures come), a picture waits for the audio to
 * reach its time, Matroska writes a cluster every second and MP4 a
 * fragment at every key picture (one a second) and at least every
 * second. After a crash the program and transport streams and MP4 are
 * whole up to there; Matroska plays too, but has no index and no
 * duration (they come with the trailer). So a write failure shows at the
 * first buffer or picture after the bytes failed to go out, within a
 * second or two of a capture, and is a refusal as above. The Windows DLL is
 * built without libavformat: there these names fail to open (MX_ERR_OPEN).
 *
 * Video threads: MxAddVideoFrame encodes on the caller's thread without
 * holding up MxAddBuffer on another (only the finished packets are
 * written under the stream's lock); calls for one stream are taken one
 * after the other.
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
  MX_ERR_OPEN = 11,      /* the stream's file could not be created */
  /* The host functions' own results (never results of MxAddBuffer): */
  MX_ERR_NO_CONTAINER = 20, /* the stream's output is not a container file */
  MX_ERR_VIDEO = 21,        /* the container cannot take this video: a size
                               or rate out of range, no encoder for it, or
                               the header is written already */
  MX_ERR_BAD_FRAME = 22     /* no frame, no video declared, or a plane
                               without an address */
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
 * ("wb"), a container when its name asks for one (see Containers above); a
 * file named before is closed first (a container finished with its
 * trailer). A null path: no output (the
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

/* Closes the stream's output (a file is flushed and closed; a container
 * gets the encoder's last pictures and its trailer first); its later
 * buffers are counted and dropped until an output is named again, and the
 * environment is not looked at again. The counts stay. Returns MX_OK, or
 * MX_ERR_WRITE when the file could not be closed cleanly (or a
 * container's end not written). */
MX_API MxMessage MxCloseStream(unsigned char stream);

/* ---- video, for container outputs ---- */

/* The pictures a host hands in: 4:2:0 planar YUV (I420) of width x height
 * pixels (even numbers, 16 to 4096), fps / fpsDenominator frames a second
 * (a denominator of 0 is 1), 1 to 60; MPEG-2 video (.mpg, .ts) takes 24,
 * 25, 30, 50 and 60 and the NTSC rates 24000/1001, 30000/1001 and
 * 60000/1001 (23.976, 29.97, 59.94) only. */
typedef struct MxVideoFormat {
  uint32_t width;
  uint32_t height;
  uint32_t fps;
  uint32_t fpsDenominator;
} MxVideoFormat;

/* One picture: the Y plane (width x height bytes) and the Cb and Cr
 * planes (width/2 x height/2), each with its row length in bytes; and
 * when it was captured, in microseconds of the clock MxSetRecordingStart
 * was given. The bytes are copied before MxAddVideoFrame returns. */
typedef struct MxVideoFrame {
  const uint8_t *planes[3];
  int32_t strides[3];
  int64_t captureUs;
} MxVideoFrame;

/* Declares the stream's video: the container of MxSetStreamFile gets a
 * video stream of that format, encoded by the container's encoder. Call
 * after naming the file and before the first buffer. Returns MX_OK,
 * MX_ERR_NO_CONTAINER (the output is no container file),
 * MX_ERR_VIDEO (see above) or MX_ERR_FAILED (the output failed). */
MX_API MxMessage MxSetStreamVideo(unsigned char stream, const MxVideoFormat *format);

/* Recording started at startUs of the host's clock (the clock of the
 * pictures' capture times): the audio frames the stream has taken so far
 * came before that moment (see Containers above). Call once, when the
 * capture's start returns; a later call moves the moment. Returns MX_OK,
 * or MX_ERR_NO_CONTAINER. */
MX_API MxMessage MxSetRecordingStart(unsigned char stream, int64_t startUs);

/* Encodes one picture and hands it to the container at its capture time,
 * rounded to the frame rate's grid. A picture captured before the
 * recording started (or before MxSetRecordingStart), or that falls on the
 * same place of the grid as the one before, is discarded (MX_DROPPED) and
 * counted. Every place of the grid that a picture passes over, since the
 * grid's first or the place filled last, is counted as dropped when the
 * picture comes: those are the gaps of the file's video. Returns MX_OK when it was taken;
 * MX_ERR_BAD_FRAME, MX_ERR_NO_CONTAINER, MX_ERR_FAILED (the output failed before), or MX_ERR_WRITE
 * when the container did not take it (the output is given up, as for MxAddBuffer). */
MX_API MxMessage MxAddVideoFrame(unsigned char stream, const MxVideoFrame *frame);

/* The pictures the stream's container has taken (written) and the places
 * of the grid that no picture filled (dropped) since its file was named;
 * either pointer may be null. Returns MX_OK, or MX_ERR_FAILED while the
 * stream's output has failed. */
MX_API MxMessage MxGetVideoStats(unsigned char stream, uint64_t *written, uint64_t *dropped);

typedef struct MxVideoCounts {
  uint64_t written;   /* pictures taken, one a place of the grid */
  uint64_t dropped;   /* places of the grid no picture filled */
  uint64_t discarded; /* pictures not taken: before the start, on a place
                         filled already, or (counted when the output is
                         closed, and no longer written) after the sound's
                         end */
} MxVideoCounts;

/* All three counts at once (as MxGetVideoStats). */
MX_API MxMessage MxGetVideoCounts(unsigned char stream, MxVideoCounts *counts);

/* Why the stream's output failed, in words ("No space left on device",
 * libavformat's own for a container), into text of size bytes; empty
 * when it has not failed since it was named. Returns MX_OK, or
 * MX_ERR_FAILED while the output has failed. */
MX_API MxMessage MxGetStreamError(unsigned char stream, char *text, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif

/*
 * mux_stream.h - one stream's output and counts, and the table of the 256
 * streams.
 *
 * The output (its kind, file, container, callback) is guarded by the
 * stream's lock, held for one buffer's whole write and for every change,
 * so that buffers are appended one after the other and an output that is
 * replaced or closed is no longer in use when the change returns. The
 * video encoder is guarded by the video lock, which is taken before the
 * stream's lock where both are held: the host functions that name or close
 * an output take both, MxAddBuffer only the stream's lock, and
 * MxAddVideoFrame the video lock throughout and the stream's lock only to
 * look at the container and to write packets to it. The counts are read
 * without the lock: the one writer (who holds the lock) makes the sequence
 * number odd, updates both counts and makes it even again, and a reader
 * retries until it saw the same even number before and after.
 */
#ifndef QUINDEL_MUX_STREAM_H
#define QUINDEL_MUX_STREAM_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "mux_container.h"
#include "quindel_mux.h"

namespace mux {

enum class OutputKind {
  kUnnamed,   // never named: the environment decides at the first buffer
  kNone,      // no output: counted and dropped
  kFile,      // appended to file
  kContainer, // written into container (a file of a container format)
  kCallback,  // handed to callback
  kFailed     // the output failed: every buffer is refused
};

struct Stream {
  std::mutex lock;
  std::atomic<OutputKind> kind{OutputKind::kUnnamed}; // changed under lock; read by stats
  FILE *file = nullptr;                               // under lock; open while kind is kFile
  Container *container = nullptr;                     // under lock; while kind is kContainer
  std::mutex videoLock;                               // taken before lock
  VideoEncoder *video = nullptr;           // used under videoLock; changed under both locks
  std::atomic<uint64_t> videoWritten{0};   // pictures the container took
  std::atomic<uint64_t> videoDropped{0};   // slots of the grid no picture filled
  std::atomic<uint64_t> videoDiscarded{0}; // pictures not taken (before the start, slot taken)
  int64_t lastSlot = -1;                   // under videoLock; the last slot filled
  MxStreamCallback callback = nullptr;     // under lock
  void *context = nullptr;                 // under lock
  std::atomic<uint32_t> sequence{0};       // odd while the counts change
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> buffers{0};
  char failure[160] = {}; // under lock: why the output failed, or empty
};

/* Closes every stream's output, as MxCloseStream does: at the process's
 * exit, so that a host that never closes its stream still gets a whole
 * container. */
void CloseAllStreams();

/* The stream with this number (0 to 255). */
Stream &StreamFor(unsigned char number);

/* With the lock held: closes a file or container output; true unless the
 * close failed. With the video lock held too (withVideo), the container
 * gets the encoder's last pictures first and the encoder is freed; without
 * it the encoder stays for a later change to free. The kind is left to the
 * caller. */
bool CloseOutput(Stream &stream, bool withVideo);

/* With the lock held: the output becomes the file at path, a container
 * when its name asks for one: MX_OK, or MX_ERR_OPEN (the stream has failed
 * then). The counts are left to the caller. */
MxMessage OpenFileOutput(Stream &stream, const char *path);

/* With the lock held: the stream gives its output up after a failure (a
 * file or container is closed; the encoder stays), keeping why: the
 * container's own words, else errorNumber's text (0: none known). */
void FailOutput(Stream &stream, int errorNumber);

/* With the lock held: the counts become the given values. */
void SetCounts(Stream &stream, uint64_t bytes, uint64_t buffers);

/* With the lock held: the stream's output from QUINDEL_MUX_OUTPUT. MX_OK
 * when it named a file and the file was created, or it named none;
 * MX_ERR_OPEN when the file could not be created (the stream has failed). */
MxMessage ApplyEnvironmentOutput(Stream &stream, unsigned char number);

/* The path for stream number from the pattern into out (size bytes): false
 * when the pattern gives this stream no output or the path does not fit
 * (*fits false then). */
bool ExpandOutputPattern(const char *pattern, unsigned number, char *out, size_t size, bool *fits);

} // namespace mux

#endif

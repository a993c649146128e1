/*
 * mux_stream.h - one stream's output and counts, and the table of the 256
 * streams.
 *
 * The output (its kind, file, callback) is guarded by the stream's lock,
 * held for one buffer's whole write and for every change, so that buffers
 * are appended one after the other and an output that is replaced or
 * closed is no longer in use when the change returns. The counts are read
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

#include "quindel_mux.h"

namespace mux {

enum class OutputKind {
  kUnnamed,  // never named: the environment decides at the first buffer
  kNone,     // no output: counted and dropped
  kFile,     // appended to file
  kCallback, // handed to callback
  kFailed    // the output failed: every buffer is refused
};

struct Stream {
  std::mutex lock;
  std::atomic<OutputKind> kind{OutputKind::kUnnamed}; // changed under lock; read by stats
  FILE *file = nullptr;                               // under lock; open while kind is kFile
  MxStreamCallback callback = nullptr;                // under lock
  void *context = nullptr;                            // under lock
  std::atomic<uint32_t> sequence{0};                  // odd while the counts change
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> buffers{0};
};

/* The stream with this number (0 to 255). */
Stream &StreamFor(unsigned char number);

/* With the lock held: closes a file output; true unless the close failed.
 * The kind is left to the caller. */
bool CloseOutput(Stream &stream);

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

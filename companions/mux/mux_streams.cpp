/*
 * mux_streams.cpp - MxAddBuffer: each buffer appended to its stream's
 * output, and the host's functions that name, close and count outputs.
 *
 * A buffer is checked before anything happens to it (a damaged record is
 * refused with 2 or 8), then taken under its stream's lock: a stream never
 * named takes its output from the environment first; a failed output
 * refuses it (4); a file gets it written and flushed (3 when either fails,
 * and the file is closed: a later buffer after a hole would make a stream
 * that only looks whole); a container gets it as its next audio frame (3
 * when it fails, likewise); a callback gets it (3 when it says no); without
 * an output it is counted and dropped (1). Nothing is kept of the bytes.
 * A failed output keeps why it failed (MxGetStreamError): libavformat's
 * words for a container, the system's for a file.
 *
 * At the process's exit every output still open is closed as
 * MxCloseStream closes it, so that a host that never closes its stream
 * (or exits from another thread) still leaves a whole file.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extern/mux.h"
#include "mux_stream.h"

namespace mux {
namespace {

Stream gStreams[256];

#if !defined(_WIN32)
/* Destroyed before gStreams (defined after it): closes what is open. Not
 * in the Windows DLL, which has no containers (its files are flushed
 * buffer by buffer) and whose process exit ends the other threads first,
 * maybe holding a stream's lock. */
struct CloseAtExit {
  ~CloseAtExit() { CloseAllStreams(); }
} gCloseAtExit;
#endif

/* Appends the bytes to the stream's output: true when it took them. */
bool Append(Stream &stream, unsigned char number, const uint8_t *data, uint32_t count) {
  if (count == 0)
    return true;
  if (stream.kind == OutputKind::kFile)
    return std::fwrite(data, 1, count, stream.file) == count && std::fflush(stream.file) == 0;
  if (stream.kind == OutputKind::kContainer)
    return WriteAudioFrame(stream.container, data, count);
  return stream.callback(stream.context, number, data, count) == 0;
}

/* With the lock held: a new output starts; the counts with it. */
void StartOutput(Stream &stream, OutputKind kind) {
  stream.kind = kind;
  SetCounts(stream, 0, 0);
}

} // namespace

Stream &StreamFor(unsigned char number) {
  return gStreams[number];
}

void FailOutput(Stream &stream, int errorNumber) {
  stream.failure[0] = '\0';
  if (stream.container)
    DescribeContainerFailure(stream.container, stream.failure, sizeof stream.failure);
  if (!stream.failure[0] && errorNumber != 0)
    std::snprintf(stream.failure, sizeof stream.failure, "%s", std::strerror(errorNumber));
  CloseOutput(stream, false);
  stream.callback = nullptr;
  stream.context = nullptr;
  stream.kind = OutputKind::kFailed;
}

bool CloseOutput(Stream &stream, bool withVideo) {
  bool closed = true;
  if (stream.file)
    closed = std::fclose(stream.file) == 0;
  stream.file = nullptr;
  if (stream.container) {
    VideoEnd end;
    closed = CloseContainer(stream.container, withVideo ? stream.video : nullptr, &end) && closed;
    // The pictures after the sound's end are not in the file after all,
    // nor are the slots dropped among them gaps of its video (counted with
    // the video lock held, which guards the last slot).
    if (withVideo && end.leftOut > 0) {
      const int64_t after = stream.lastSlot - end.lastSlot; // slots after the last one kept
      stream.videoWritten.fetch_sub(end.leftOut);
      stream.videoDiscarded.fetch_add(end.leftOut);
      stream.videoDropped.fetch_sub(static_cast<uint64_t>(after) - end.leftOut);
    }
  }
  stream.container = nullptr;
  if (withVideo) {
    FreeVideoEncoder(stream.video);
    stream.video = nullptr;
  }
  return closed;
}

MxMessage OpenFileOutput(Stream &stream, const char *path) {
  const ContainerFormat format = FormatForPath(path);
  stream.failure[0] = '\0';
  stream.lastSlot = -1;
  errno = 0;
  if (format == ContainerFormat::kPlain)
    stream.file = std::fopen(path, "wb");
  else
    stream.container = OpenContainer(path, format);
  if (stream.file || stream.container) {
    stream.kind = stream.file ? OutputKind::kFile : OutputKind::kContainer;
    return MX_OK;
  }
  std::snprintf(stream.failure, sizeof stream.failure, "%s",
                errno ? std::strerror(errno) : "the file could not be created");
  stream.kind = OutputKind::kFailed;
  return MX_ERR_OPEN;
}

void CloseAllStreams() {
  for (Stream &stream : gStreams) {
    std::lock_guard<std::mutex> video(stream.videoLock);
    std::lock_guard<std::mutex> guard(stream.lock);
    if (stream.kind != OutputKind::kFile && stream.kind != OutputKind::kContainer)
      continue;
    CloseOutput(stream, true);
    stream.kind = OutputKind::kNone;
  }
}

void SetCounts(Stream &stream, uint64_t bytes, uint64_t buffers) {
  const uint32_t sequence = stream.sequence.load();
  stream.sequence.store(sequence + 1);
  stream.bytes.store(bytes);
  stream.buffers.store(buffers);
  stream.sequence.store(sequence + 2);
}

} // namespace mux

using mux::OutputKind;
using mux::Stream;

extern "C" {

MxMessage MxAddBuffer(unsigned char number, MxBuffer *buffer) {
  if (!buffer || buffer->dwOne != 1 || buffer->dwZero != 0)
    return MX_ERR_BAD_BUFFER;
  const uint32_t count = buffer->dwBytes;
  if (count > MX_MAX_BUFFER_BYTES)
    return MX_ERR_TOO_LARGE;
  if (count > 0 && !buffer->pData)
    return MX_ERR_BAD_BUFFER;

  Stream &stream = mux::StreamFor(number);
  std::lock_guard<std::mutex> guard(stream.lock);
  if (stream.kind == OutputKind::kUnnamed) {
    if (MxMessage opened = mux::ApplyEnvironmentOutput(stream, number); opened != MX_OK)
      return opened;
  }
  if (stream.kind == OutputKind::kFailed)
    return MX_ERR_FAILED;
  const bool dropped = stream.kind == OutputKind::kNone;
  errno = 0;
  if (!dropped && !mux::Append(stream, number, buffer->pData, count)) {
    mux::FailOutput(stream, errno);
    return MX_ERR_WRITE;
  }
  mux::SetCounts(stream, stream.bytes.load() + count, stream.buffers.load() + 1);
  return dropped ? MX_DROPPED : MX_OK;
}

MxMessage MxSetStreamFile(unsigned char number, const char *path) {
  Stream &stream = mux::StreamFor(number);
  std::lock_guard<std::mutex> video(stream.videoLock);
  std::lock_guard<std::mutex> guard(stream.lock);
  mux::CloseOutput(stream, true);
  stream.callback = nullptr;
  stream.context = nullptr;
  stream.videoWritten = 0;
  stream.videoDropped = 0;
  stream.videoDiscarded = 0;
  stream.failure[0] = '\0';
  if (!path) {
    mux::StartOutput(stream, OutputKind::kNone);
    return MX_OK;
  }
  const MxMessage opened = mux::OpenFileOutput(stream, path);
  mux::StartOutput(stream, stream.kind);
  return opened;
}

MxMessage MxSetStreamCallback(unsigned char number, MxStreamCallback callback, void *context) {
  Stream &stream = mux::StreamFor(number);
  std::lock_guard<std::mutex> video(stream.videoLock);
  std::lock_guard<std::mutex> guard(stream.lock);
  mux::CloseOutput(stream, true);
  stream.failure[0] = '\0';
  stream.callback = callback;
  stream.context = callback ? context : nullptr;
  mux::StartOutput(stream, callback ? OutputKind::kCallback : OutputKind::kNone);
  return MX_OK;
}

MxMessage MxGetStreamStats(unsigned char number, uint64_t *bytes, uint64_t *buffers) {
  Stream &stream = mux::StreamFor(number);
  uint64_t byteCount = 0;
  uint64_t bufferCount = 0;
  uint32_t before = 0;
  do {
    before = stream.sequence.load();
    byteCount = stream.bytes.load();
    bufferCount = stream.buffers.load();
  } while ((before & 1) != 0 || stream.sequence.load() != before);
  if (bytes)
    *bytes = byteCount;
  if (buffers)
    *buffers = bufferCount;
  return stream.kind.load() == OutputKind::kFailed ? MX_ERR_FAILED : MX_OK;
}

MxMessage MxGetStreamError(unsigned char number, char *text, uint32_t size) {
  Stream &stream = mux::StreamFor(number);
  std::lock_guard<std::mutex> guard(stream.lock);
  if (text && size > 0)
    std::snprintf(text, size, "%s", stream.failure);
  return stream.kind.load() == OutputKind::kFailed ? MX_ERR_FAILED : MX_OK;
}

MxMessage MxCloseStream(unsigned char number) {
  Stream &stream = mux::StreamFor(number);
  std::lock_guard<std::mutex> video(stream.videoLock);
  std::lock_guard<std::mutex> guard(stream.lock);
  const bool closed = mux::CloseOutput(stream, true);
  stream.callback = nullptr;
  stream.context = nullptr;
  stream.kind = OutputKind::kNone;
  return closed ? MX_OK : MX_ERR_WRITE;
}

} // extern "C"

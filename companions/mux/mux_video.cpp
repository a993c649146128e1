/*
 * mux_video.cpp - the host functions for a container's video: declaring
 * it, the moment recording started, the pictures, and their counts.
 *
 * A picture is checked, then taken under the stream's video lock: under
 * the stream's lock the container is looked at and the picture's slot on
 * the frame-rate grid found; the encoding runs with the video lock alone,
 * so that the audio buffers that MxAddBuffer writes meanwhile are not held
 * up by the encoder; the packets go to the container under the stream's
 * lock again. A failure of the encoder or of the container gives the
 * output up, as a failed audio write does.
 *
 * Counts: a picture that fills a slot is written; one before the start or
 * on a slot filled already is discarded; every slot that the picture
 * passes over (after the last one filled, from the grid's first) is
 * dropped, there and then, so that the drops are the gaps a player finds
 * in the file's video and a host sees them as they happen.
 */
#include "mux_stream.h"

using mux::OutputKind;
using mux::Stream;

namespace {

/* With the lock held: what a host function gets from a stream whose
 * output is not a working container. */
MxMessage NotAContainer(const Stream &stream) {
  return stream.kind == OutputKind::kFailed ? MX_ERR_FAILED : MX_ERR_NO_CONTAINER;
}

bool FrameComplete(const MxVideoFrame *frame) {
  return frame && frame->planes[0] && frame->planes[1] && frame->planes[2];
}

} // namespace

extern "C" {

MxMessage MxSetStreamVideo(unsigned char number, const MxVideoFormat *format) {
  Stream &stream = mux::StreamFor(number);
  std::lock_guard<std::mutex> video(stream.videoLock);
  std::lock_guard<std::mutex> guard(stream.lock);
  if (stream.kind != OutputKind::kContainer)
    return NotAContainer(stream);
  if (!format || stream.video)
    return MX_ERR_VIDEO;
  return mux::AddVideoStream(stream.container, *format, &stream.video);
}

MxMessage MxSetRecordingStart(unsigned char number, int64_t startUs) {
  Stream &stream = mux::StreamFor(number);
  std::lock_guard<std::mutex> guard(stream.lock);
  if (stream.kind != OutputKind::kContainer)
    return NotAContainer(stream);
  mux::MarkRecordingStart(stream.container, startUs);
  return MX_OK;
}

MxMessage MxAddVideoFrame(unsigned char number, const MxVideoFrame *frame) {
  if (!FrameComplete(frame))
    return MX_ERR_BAD_FRAME;
  Stream &stream = mux::StreamFor(number);
  std::lock_guard<std::mutex> video(stream.videoLock);
  int64_t slot = -1;
  {
    std::lock_guard<std::mutex> guard(stream.lock);
    if (stream.kind != OutputKind::kContainer)
      return NotAContainer(stream);
    if (!stream.video)
      return MX_ERR_BAD_FRAME;
    slot = mux::VideoSlot(stream.container, stream.video, frame->captureUs);
  }
  if (slot < 0 || slot <= stream.lastSlot) {
    stream.videoDiscarded.fetch_add(1);
    return MX_DROPPED;
  }
  stream.videoDropped.fetch_add(static_cast<uint64_t>(slot - stream.lastSlot - 1));
  stream.lastSlot = slot;
  const bool encoded = mux::EncodeVideoFrame(stream.video, *frame, slot);
  std::lock_guard<std::mutex> guard(stream.lock);
  if (stream.kind != OutputKind::kContainer)
    return NotAContainer(stream); // the output failed meanwhile
  if (!encoded || !mux::WriteVideoPackets(stream.container, stream.video)) {
    mux::FailOutput(stream, 0);
    return MX_ERR_WRITE;
  }
  stream.videoWritten.fetch_add(1);
  return MX_OK;
}

MxMessage MxGetVideoStats(unsigned char number, uint64_t *written, uint64_t *dropped) {
  MxVideoCounts counts{};
  const MxMessage r = MxGetVideoCounts(number, &counts);
  if (written)
    *written = counts.written;
  if (dropped)
    *dropped = counts.dropped;
  return r;
}

MxMessage MxGetVideoCounts(unsigned char number, MxVideoCounts *counts) {
  Stream &stream = mux::StreamFor(number);
  if (counts) {
    counts->written = stream.videoWritten.load();
    counts->dropped = stream.videoDropped.load();
    counts->discarded = stream.videoDiscarded.load();
  }
  return stream.kind.load() == OutputKind::kFailed ? MX_ERR_FAILED : MX_OK;
}

} // extern "C"

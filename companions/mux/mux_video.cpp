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
  if (slot < 0) {
    stream.videoDropped.fetch_add(1);
    return MX_DROPPED;
  }
  const bool encoded = mux::EncodeVideoFrame(stream.video, *frame, slot);
  std::lock_guard<std::mutex> guard(stream.lock);
  if (stream.kind != OutputKind::kContainer)
    return NotAContainer(stream); // the output failed meanwhile
  if (!encoded || !mux::WriteVideoPackets(stream.container, stream.video)) {
    mux::FailOutput(stream);
    return MX_ERR_WRITE;
  }
  stream.videoWritten.fetch_add(1);
  return MX_OK;
}

MxMessage MxGetVideoStats(unsigned char number, uint64_t *written, uint64_t *dropped) {
  Stream &stream = mux::StreamFor(number);
  if (written)
    *written = stream.videoWritten.load();
  if (dropped)
    *dropped = stream.videoDropped.load();
  return stream.kind.load() == OutputKind::kFailed ? MX_ERR_FAILED : MX_OK;
}

} // extern "C"

/*
 * container_absent.cpp - the container output of a build without
 * libavformat (the Windows DLL): a container file cannot be opened, so a
 * stream named for one fails with MX_ERR_OPEN, and no video is taken.
 */
#include "mux_container.h"

namespace mux {

Container *OpenContainer(const char *, ContainerFormat) {
  return nullptr;
}

MxMessage AddVideoStream(Container *, const MxVideoFormat &, VideoEncoder **) {
  return MX_ERR_VIDEO;
}

bool WriteAudioFrame(Container *, const uint8_t *, uint32_t) {
  return false;
}

void MarkRecordingStart(Container *, int64_t) {}

int64_t VideoSlot(Container *, const VideoEncoder *, int64_t) {
  return -1;
}

bool EncodeVideoFrame(VideoEncoder *, const MxVideoFrame &, int64_t) {
  return false;
}

bool WriteVideoPackets(Container *, VideoEncoder *) {
  return false;
}

bool CloseContainer(Container *, VideoEncoder *, VideoEnd *videoEnd) {
  *videoEnd = VideoEnd{};
  return true;
}

void FreeVideoEncoder(VideoEncoder *) {}

void DescribeContainerFailure(const Container *, char *text, size_t size) {
  if (size > 0)
    text[0] = '\0';
}

} // namespace mux

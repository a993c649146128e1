/*
 * mux_container.h - a stream's container output: the file's format by its
 * name, and the container and video encoder behind it.
 *
 * The container (libavformat) is the stream's output while its kind is
 * kContainer; it belongs to the stream's lock. The video encoder
 * (libavcodec) belongs to the stream's video lock, so that a picture is
 * encoded while audio buffers go on being written; only the encoded
 * packets are written under the stream's lock. A container and its encoder
 * are made and freed with both locks held (video lock first).
 *
 * container_linux.cpp builds them on libavformat and libavcodec;
 * container_absent.cpp, for builds without them (the Windows DLL), makes
 * none. On Linux container_linux.cpp is a module loaded on demand, and
 * every function below goes through its table: a function added here is
 * one line more in container_module.h.
 */
#ifndef QUINDEL_MUX_CONTAINER_H
#define QUINDEL_MUX_CONTAINER_H

#include <cstddef>
#include <cstdint>

#include "quindel_mux.h"

namespace mux {

enum class ContainerFormat {
  kPlain,           // no container: the audio bytes back to back
  kProgramStream,   // .mpg
  kTransportStream, // .ts
  kMatroska,        // .mkv
  kMp4              // .mp4, fragmented
};

/* The format a file name asks for, by its extension in any case. */
ContainerFormat FormatForPath(const char *path);

struct Container;
struct VideoEncoder;

/* Creates (or truncates) the file at path for a container of format: null
 * when it cannot be created, or when this build has no containers. */
Container *OpenContainer(const char *path, ContainerFormat format);

/* Opens the container's video encoder for format and adds its stream:
 * MX_OK (then *encoder is set), or MX_ERR_VIDEO. */
MxMessage AddVideoStream(Container *container, const MxVideoFormat &format, VideoEncoder **encoder);

/* Appends one audio frame (count bytes, 1 or more) at the next place of
 * the audio timeline: true when the container took it. */
bool WriteAudioFrame(Container *container, const uint8_t *bytes, uint32_t count);

/* Recording started now for the audio timeline, at startUs of the host's
 * clock. */
void MarkRecordingStart(Container *container, int64_t startUs);

/* The picture's place on the video grid (frames since recording
 * started, rounded to the nearest), or -1 before the start. */
int64_t VideoSlot(Container *container, const VideoEncoder *encoder, int64_t captureUs);

/* Encodes the picture at its slot. Its packets, if any, wait in the
 * encoder for WriteVideoPackets. False when the encoder failed. */
bool EncodeVideoFrame(VideoEncoder *encoder, const MxVideoFrame &frame, int64_t slot);

/* Moves the packets waiting in the encoder to the container: true when
 * the container took them all. A picture goes out once the audio has
 * reached its time (so that the video ends with the sound), or at once
 * when it is more than two seconds ahead of the audio. */
bool WriteVideoPackets(Container *container, VideoEncoder *encoder);

/* How the file's video ended. */
struct VideoEnd {
  uint64_t leftOut = 0;  // pictures after the last audio frame, not written
  int64_t lastSlot = -1; // the slot of the last picture written, or -1
};

/* Finishes the file: the encoder's last packets (when an encoder is
 * given), the pictures up to the last audio frame (later ones are left
 * out), the trailer, the close; frees the container. True when all of it
 * went out. */
bool CloseContainer(Container *container, VideoEncoder *encoder, VideoEnd *videoEnd);

void FreeVideoEncoder(VideoEncoder *encoder);

/* Why the container failed, as libavformat says it ("No space left on
 * device"), into text (size bytes); empty while it has not failed. */
void DescribeContainerFailure(const Container *container, char *text, size_t size);

} // namespace mux

#endif

/*
 * container_module.h - the container writer as a module of its own.
 *
 * libavformat and libavcodec, and everything they bring (libx264 and the
 * rest), are loaded only when a stream's file is named for a container:
 * libquindel_mux.so opens "libquindel_mux_container.so" then
 * (container_loader_linux.cpp) and forwards every function of mux_container.h
 * through the module's table, so a host that names no container maps none
 * of them. The list below is that table: a function added to
 * mux_container.h goes through the module with one line here (its name,
 * its parameters, and the arguments to forward).
 */
#ifndef QUINDEL_MUX_CONTAINER_MODULE_H
#define QUINDEL_MUX_CONTAINER_MODULE_H

#include <cstddef>

#include "mux_container.h"

#define QUINDEL_CONTAINER_FUNCTIONS(X)                                                             \
  X(OpenContainer, (const char *path, ContainerFormat format), (path, format))                     \
  X(AddVideoStream, (Container * c, const MxVideoFormat &f, VideoEncoder **e), (c, f, e))          \
  X(WriteAudioFrame, (Container * c, const uint8_t *bytes, uint32_t count), (c, bytes, count))     \
  X(MarkRecordingStart, (Container * c, int64_t startUs), (c, startUs))                            \
  X(VideoSlot, (Container * c, const VideoEncoder *e, int64_t captureUs), (c, e, captureUs))       \
  X(EncodeVideoFrame, (VideoEncoder * e, const MxVideoFrame &f, int64_t slot), (e, f, slot))       \
  X(WriteVideoPackets, (Container * c, VideoEncoder * e), (c, e))                                  \
  X(CloseContainer, (Container * c, VideoEncoder * e, VideoEnd * end), (c, e, end))                \
  X(FreeVideoEncoder, (VideoEncoder * e), (e))                                                     \
  X(DescribeContainerFailure, (const Container *c, char *text, size_t size), (c, text, size))

namespace mux {

/* The module's table: its own size first, so that a module built from
 * another list is refused rather than called wrongly. */
struct ContainerTable {
  size_t size;
#define QUINDEL_CONTAINER_SLOT(name, params, args) decltype(&::mux::name) name;
  QUINDEL_CONTAINER_FUNCTIONS(QUINDEL_CONTAINER_SLOT)
#undef QUINDEL_CONTAINER_SLOT
};

} // namespace mux

/* The module's file name and the name of its table in it. */
#define QUINDEL_CONTAINER_MODULE "libquindel_mux_container.so"
#define QUINDEL_CONTAINER_TABLE "quindel_mux_container_table"

#endif

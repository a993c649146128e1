/*
 * pulse_library.h - libpulse, loaded when a run first uses PulseAudio (a
 * "pulse" device opened, the default device resolved, the sources listed):
 * nothing else of a capture maps it, nor the thirty libraries behind it.
 *
 * The code is compiled against libpulse's headers but not linked with it.
 * PulseLibrary() opens "libpulse.so.0" once (the first caller's thread;
 * the others wait for it) and looks up every function below into one
 * table, which it answers from then on; null when the library or one of
 * the functions is missing, with the reason in one line. Header-only, so
 * the POSIX wave input and the command's source list share it without a
 * copy.
 */
#ifndef QUINDEL_PLATFORM_POSIX_WAVEIN_PULSE_LIBRARY_H
#define QUINDEL_PLATFORM_POSIX_WAVEIN_PULSE_LIBRARY_H

#include <pulse/pulseaudio.h>

#include "platform/posix/loaded_library.h"

// The functions used, without their "pa_" prefix.
#define QUINDEL_PULSE_FUNCTIONS(X)                                                                 \
  X(mainloop_new)                                                                                  \
  X(mainloop_free)                                                                                 \
  X(mainloop_get_api)                                                                              \
  X(mainloop_prepare)                                                                              \
  X(mainloop_poll)                                                                                 \
  X(mainloop_dispatch)                                                                             \
  X(context_new)                                                                                   \
  X(context_connect)                                                                               \
  X(context_disconnect)                                                                            \
  X(context_unref)                                                                                 \
  X(context_get_state)                                                                             \
  X(context_errno)                                                                                 \
  X(context_get_server_info)                                                                       \
  X(context_get_source_info_list)                                                                  \
  X(operation_unref)                                                                               \
  X(stream_new)                                                                                    \
  X(stream_connect_record)                                                                         \
  X(stream_disconnect)                                                                             \
  X(stream_unref)                                                                                  \
  X(stream_get_state)                                                                              \
  X(stream_readable_size)                                                                          \
  X(stream_peek)                                                                                   \
  X(stream_drop)                                                                                   \
  X(stream_cork)                                                                                   \
  X(stream_flush)                                                                                  \
  X(strerror)                                                                                      \
  X(usec_to_bytes)

/* The library's functions: pulse->stream_peek(...) calls pa_stream_peek. */
struct PulseFunctions {
#define QUINDEL_PULSE_MEMBER(name) decltype(&pa_##name) name;
  QUINDEL_PULSE_FUNCTIONS(QUINDEL_PULSE_MEMBER)
#undef QUINDEL_PULSE_MEMBER
};

struct PulseTable {
  using Functions = PulseFunctions;
  static constexpr const char *kFile = "libpulse.so.0";
  static constexpr const char *kNames[] = {
#define QUINDEL_NAME(name) "pa_" #name,
      QUINDEL_PULSE_FUNCTIONS(QUINDEL_NAME)
#undef QUINDEL_NAME
  };
};

/* The table, loaded at the first call; null (and *reason, when asked,
 * says why) when libpulse cannot be used. */
inline const PulseFunctions *PulseLibrary(const char **reason = nullptr) {
  return LoadedTable<PulseTable>(reason);
}

#endif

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

#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <cstdio>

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

constexpr const char *kPulseLibraryFile = "libpulse.so.0";

struct PulseLibraryLoad {
  PulseFunctions functions;
  bool loaded;
  char reason[256]; // why it is not loaded
};

inline PulseLibraryLoad LoadPulseLibrary() {
  PulseLibraryLoad load{};
  void *handle = dlopen(kPulseLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *why = dlerror();
    std::snprintf(load.reason, sizeof load.reason, "%s",
                  why != nullptr ? why : "libpulse.so.0 cannot be loaded");
    return load;
  }
  const char *missing = nullptr;
#define QUINDEL_PULSE_LOOK_UP(name)                                                                \
  load.functions.name = reinterpret_cast<decltype(&pa_##name)>(dlsym(handle, "pa_" #name));        \
  if (load.functions.name == nullptr && missing == nullptr)                                        \
    missing = "pa_" #name;
  QUINDEL_PULSE_FUNCTIONS(QUINDEL_PULSE_LOOK_UP)
#undef QUINDEL_PULSE_LOOK_UP
  if (missing != nullptr) {
    std::snprintf(load.reason, sizeof load.reason, "%s has no %s", kPulseLibraryFile, missing);
    dlclose(handle);
    return load;
  }
  load.loaded = true; // and kept loaded: its functions serve until the exit
  return load;
}

/* The table, loaded at the first call; null (and *reason, when asked,
 * says why) when libpulse cannot be used. */
inline const PulseFunctions *PulseLibrary(const char **reason = nullptr) {
  static const PulseLibraryLoad load = LoadPulseLibrary();
  if (reason != nullptr)
    *reason = load.reason;
  return load.loaded ? &load.functions : nullptr;
}

#endif

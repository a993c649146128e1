/*
 * alsa_library.h - libasound, loaded when a run first uses ALSA (an "alsa"
 * device opened, the playback's sound device, the device list): a run
 * from a synthetic source or a file maps none of it.
 *
 * The code is compiled against ALSA's headers but not linked with it.
 * AlsaLibrary() opens "libasound.so.2" once (the first caller's thread;
 * the others wait for it) and looks up every function below into one
 * table, which it answers from then on; null when the library or one of
 * the functions is missing, with the reason in one line. A name looked up
 * is the library's current version of it (the one its headers declare:
 * snd_pcm_hw_params_get_period_size@@ALSA_0.9.0rc4, not the old API's).
 * Header-only, so the POSIX wave input, the playback's ALSA output and the
 * command share it without a copy.
 *
 * The headers' macros that call the library themselves are not used
 * through it: snd_pcm_hw_params_alloca and snd_pcm_sw_params_alloca call
 * the *_sizeof functions directly; the table's *_malloc and *_free take
 * their place.
 */
#ifndef QUINDEL_PLATFORM_POSIX_WAVEIN_ALSA_LIBRARY_H
#define QUINDEL_PLATFORM_POSIX_WAVEIN_ALSA_LIBRARY_H

#include <alsa/asoundlib.h>

#include "platform/posix/loaded_library.h"

// The functions used, without their "snd_" prefix.
#define QUINDEL_ALSA_FUNCTIONS(X)                                                                  \
  X(strerror)                                                                                      \
  X(lib_error_set_handler)                                                                         \
  X(device_name_hint)                                                                              \
  X(device_name_get_hint)                                                                          \
  X(device_name_free_hint)                                                                         \
  X(pcm_open)                                                                                      \
  X(pcm_close)                                                                                     \
  X(pcm_prepare)                                                                                   \
  X(pcm_start)                                                                                     \
  X(pcm_drop)                                                                                      \
  X(pcm_pause)                                                                                     \
  X(pcm_recover)                                                                                   \
  X(pcm_avail)                                                                                     \
  X(pcm_avail_update)                                                                              \
  X(pcm_delay)                                                                                     \
  X(pcm_readi)                                                                                     \
  X(pcm_writei)                                                                                    \
  X(pcm_set_params)                                                                                \
  X(pcm_get_params)                                                                                \
  X(pcm_hw_params)                                                                                 \
  X(pcm_hw_params_malloc)                                                                          \
  X(pcm_hw_params_free)                                                                            \
  X(pcm_hw_params_any)                                                                             \
  X(pcm_hw_params_current)                                                                         \
  X(pcm_hw_params_can_pause)                                                                       \
  X(pcm_hw_params_set_access)                                                                      \
  X(pcm_hw_params_set_format)                                                                      \
  X(pcm_hw_params_set_channels)                                                                    \
  X(pcm_hw_params_set_rate_resample)                                                               \
  X(pcm_hw_params_set_rate)                                                                        \
  X(pcm_hw_params_set_period_time_near)                                                            \
  X(pcm_hw_params_set_buffer_time_near)                                                            \
  X(pcm_hw_params_get_period_size)                                                                 \
  X(pcm_sw_params)                                                                                 \
  X(pcm_sw_params_malloc)                                                                          \
  X(pcm_sw_params_free)                                                                            \
  X(pcm_sw_params_current)                                                                         \
  X(pcm_sw_params_set_start_threshold)

/* The library's functions: alsa->pcm_readi(...) calls snd_pcm_readi. */
struct AlsaFunctions {
#define QUINDEL_ALSA_MEMBER(name) decltype(&snd_##name) name;
  QUINDEL_ALSA_FUNCTIONS(QUINDEL_ALSA_MEMBER)
#undef QUINDEL_ALSA_MEMBER
};

struct AlsaTable {
  using Functions = AlsaFunctions;
  static constexpr const char *kFile = "libasound.so.2";
  static constexpr const char *kNames[] = {
#define QUINDEL_NAME(name) "snd_" #name,
      QUINDEL_ALSA_FUNCTIONS(QUINDEL_NAME)
#undef QUINDEL_NAME
  };
};

/* The table, loaded at the first call; null (and *reason, when asked,
 * says why) when libasound cannot be used. */
inline const AlsaFunctions *AlsaLibrary(const char **reason = nullptr) {
  return LoadedTable<AlsaTable>(reason);
}

#endif

/*
 * device_output.h - the sound-device output, where the build has one (ALSA
 * on Linux, waveOut on Windows): a thread of its own takes the queued frames and writes them to
 * the device, keeping it fed with silence while the queue is empty.
 *
 * Every function is called with the player's lock held; Close lets go of it
 * while it waits for the thread.
 */
#ifndef QUINDEL_PLAYBACK_DEVICE_OUTPUT_H
#define QUINDEL_PLAYBACK_DEVICE_OUTPUT_H

#include <cstdint>
#include <mutex>

#include "player.h"

struct DeviceOutput {
  /* Opens and configures the device and starts the thread: false when the
   * device does not open (nothing then remains open). */
  bool (*open)(Player &player, const char *name);
  /* Stops the thread and closes the device. */
  void (*close)(Player &player, std::unique_lock<std::mutex> &held);
  /* After a Reset: nothing played; the thread drops what the device holds. */
  void (*reset)(Player &player);
  /* Sample frames the device has played since the last Init or Reset,
   * silence included. */
  uint64_t (*played)(Player &player);
};

#if defined(QUINDEL_PLAYBACK_ALSA) || defined(QUINDEL_PLAYBACK_WAVEOUT)
const DeviceOutput *SoundDevice();
#else
inline const DeviceOutput *SoundDevice() {
  return nullptr;
}
#endif

#endif

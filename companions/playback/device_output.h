/*
 * device_output.h - the sound-device output, where the build has one (ALSA
 * on Linux, waveOut on Windows): its run function, on a thread that the
 * player starts after the open and ends before the close
 * (StartDeviceOutput, StopDeviceOutput), takes the queued frames and writes
 * them to the device, keeping it fed with silence while the queue is empty.
 *
 * Every function but run and close is called with the player's lock held;
 * close is called without it, once the thread has ended.
 */
#ifndef QUINDEL_PLAYBACK_DEVICE_OUTPUT_H
#define QUINDEL_PLAYBACK_DEVICE_OUTPUT_H

#include <cstdint>
#include <mutex>

#include "player.h"

struct DeviceOutput {
  /* Opens and configures the device: false when it does not open (nothing
   * then remains open). */
  bool (*open)(Player &player, const char *name);
  /* The device thread's work, until player.deviceQuit is set; it takes the
   * lock itself. */
  void (*run)(Player &player);
  /* Closes the device. */
  void (*close)(Player &player);
  /* After a Reset: nothing played; the thread drops what the device holds. */
  void (*reset)(Player &player);
  /* Sample frames the device has played since the last Init or Reset,
   * silence included. */
  uint64_t (*played)(Player &player);
};

/* Opens the device and starts its thread: false, with nothing open, when
 * the device does not open. Called with the lock held. */
bool StartDeviceOutput(Player &player, const DeviceOutput *device, const char *name);
/* Ends the device thread and closes the device; held is let go of while the
 * thread ends and the device closes. */
void StopDeviceOutput(Player &player, const DeviceOutput *device,
                      std::unique_lock<std::mutex> &held);

#if defined(QUINDEL_PLAYBACK_ALSA) || defined(QUINDEL_PLAYBACK_WAVEOUT)
const DeviceOutput *SoundDevice();
#else
inline const DeviceOutput *SoundDevice() {
  return nullptr;
}
#endif

#endif

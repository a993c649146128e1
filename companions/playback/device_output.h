/*
 * device_output.h - the sound-device output, where the build has one (ALSA
 * on Linux, waveOut on Windows), and the player's thread that drives it.
 *
 * The thread starts after the open and ends before the close
 * (StartDeviceOutput, StopDeviceOutput). It follows the player: after each
 * Init or Reset it has the device drop what it holds (restart), it writes
 * nothing before the clock runs, it pauses and resumes the device with the
 * clock (pause), and otherwise it has the output take the queued frames and
 * write them (feed), keeping the device fed with silence while the queue is
 * empty.
 *
 * Every function but close is called with the player's lock held (restart,
 * pause and feed let go of it while they call the device); close is called
 * without it, once the thread has ended.
 */
#ifndef QUINDEL_PLAYBACK_DEVICE_OUTPUT_H
#define QUINDEL_PLAYBACK_DEVICE_OUTPUT_H

#include <cstdint>
#include <mutex>

#include "player.h"

/* The device thread's view of the device since the last Init or Reset. */
struct DeviceRun {
  uint32_t generation = 0; // the player's generation the thread writes for
  bool wrote = false;      // something was written to the device since
  bool paused = false;     // the device is paused
};

struct DeviceOutput {
  /* Opens and configures the device: false when it does not open (nothing
   * then remains open). */
  bool (*open)(Player &player, const char *name);
  /* A new generation (run.generation): the device drops what it holds when
   * something was written or it was paused (run.wrote, run.paused as they
   * were). */
  void (*restart)(Player &player, std::unique_lock<std::mutex> &held, DeviceRun &run);
  /* Pauses or resumes the device; an output that loses what the device held
   * clears run.wrote. */
  void (*pause)(Player &player, std::unique_lock<std::mutex> &held, DeviceRun &run, bool pause);
  /* One step of writing: queued frames, or silence when the device runs
   * low, or a wait until there is room or a frame; sets run.wrote when it
   * wrote. */
  void (*feed)(Player &player, std::unique_lock<std::mutex> &held, DeviceRun &run);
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

/*
 * device_thread.cpp - the player's thread for the sound-device output: it
 * starts once the device is open, ends before the device closes, and
 * follows the player's generation and clock the same for every output
 * (device_output.h).
 */
#include "device_output.h"

#include <functional>

namespace {

void RunDevice(Player &p, const DeviceOutput *device) {
  std::unique_lock<std::mutex> held(p.lock);
  DeviceRun run;
  run.generation = p.generation;
  while (!p.deviceQuit) {
    if (run.generation != p.generation) {
      run.generation = p.generation;
      device->restart(p, held, run);
      run.wrote = false;
      run.paused = false;
      continue;
    }
    if (!p.clock.running) {
      p.wake.wait(held);
      continue;
    }
    if (p.clock.paused != run.paused) {
      const bool pause = p.clock.paused;
      device->pause(p, held, run, pause);
      run.paused = pause;
      continue;
    }
    if (run.paused) {
      p.wake.wait(held);
      continue;
    }
    device->feed(p, held, run);
  }
}

} // namespace

bool StartDeviceOutput(Player &p, const DeviceOutput *device, const char *name) {
  if (!device->open(p, name))
    return false;
  p.deviceQuit = false;
  p.deviceThread = new std::thread(RunDevice, std::ref(p), device);
  return true;
}

void StopDeviceOutput(Player &p, const DeviceOutput *device, std::unique_lock<std::mutex> &held) {
  p.deviceQuit = true;
  p.wake.notify_all();
  held.unlock();
  p.deviceThread->join();
  delete p.deviceThread;
  p.deviceThread = nullptr;
  device->close(p);
  held.lock();
}

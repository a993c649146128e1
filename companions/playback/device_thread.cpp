/*
 * device_thread.cpp - the player's thread for the sound-device output: it
 * starts once the device is open and ends before the device closes, the
 * same for every output (device_output.h).
 */
#include "device_output.h"

#include <functional>

bool StartDeviceOutput(Player &p, const DeviceOutput *device, const char *name) {
  if (!device->open(p, name))
    return false;
  p.deviceQuit = false;
  p.deviceThread = new std::thread(device->run, std::ref(p));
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

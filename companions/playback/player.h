/*
 * player.h - the playback library's one state, shared by its operations and
 * by the device output's thread, all under one lock.
 */
#ifndef QUINDEL_PLAYBACK_PLAYER_H
#define QUINDEL_PLAYBACK_PLAYER_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "frame_queue.h"
#include "output_clock.h"
#include "wav_file.h"

enum class PlayerState { kClosed, kOpen, kClosing };
enum class OutputKind { kNull, kWav, kDevice };

struct Player {
  std::mutex lock;
  std::condition_variable wake; // the device output's thread waits here
  PlayerState state = PlayerState::kClosed;
  OutputKind kind = OutputKind::kNull;
  FrameQueue queue;
  OutputClock clock;
  uint64_t consumedFrames = 0; // null and wav: sample frames of the clock already played
  uint64_t playedFrames = 0;   // null and wav: sample frames taken from the queue and played
  uint32_t generation = 0;     // counts Init and Reset: older device writes are forgotten
  WavFile wav;
  std::thread *deviceThread = nullptr; // the device output's thread, while it is open
  bool deviceQuit = false;             // tells that thread to end
};

Player &ThePlayer();

#endif

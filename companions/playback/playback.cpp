/*
 * playback.cpp - the seven PLAYPCM_ operations over the one player.
 *
 * Every operation takes the player's lock, brings the output's clock up to
 * the tick count of the moment and, for the null and wav outputs, consumes
 * from the queue what the clock has played since the last call (the wav
 * output writes it to its file). The device output's thread consumes the
 * queue by itself; its position is what the device reports, capped by the
 * clock. The position of null and wav is likewise what they have taken from
 * the queue, never more than the clock: time for which the queue held
 * nothing was silence, which no one handed over, so a starved output reads
 * as behind, as a device does. See playpcm.h for what each operation
 * promises.
 */
#include <cstdlib>

#include "device_output.h"
#include "output_choice.h"
#include "platform/audio_format.h"
#include "platform/platform.h"
#include "player.h"
#include "playpcm.h"

/* Never destroyed: a device thread may outlive the host's last call. */
Player &ThePlayer() {
  static Player *player = new Player;
  return *player;
}

namespace {

constexpr uint64_t kMaxQueueBytes = 256u << 20;

/* Brings the clock to now and returns now; null and wav play the queue up
 * to it. The part of the clock for which the queue held nothing was
 * silence. */
uint32_t CatchUp(Player &p) {
  uint32_t now = PlatGetTickCount();
  p.clock.Advance(now);
  if (p.kind == OutputKind::kDevice)
    return now;
  uint64_t due = p.clock.SampleFrames();
  uint64_t frames = due - p.consumedFrames;
  p.consumedFrames = due;
  const uint64_t taken =
      p.queue.Drain(frames * kSampleFrameBytes,
                    [&p](const uint8_t *data, uint32_t bytes) { p.wav.Write(data, bytes); });
  p.playedFrames += taken / kSampleFrameBytes;
  return now;
}

/* Opens the output that QUINDEL_PLAYBACK names; falls back to null. */
int32_t OpenOutput(Player &p) {
  OutputChoice choice = ParseOutputChoice(std::getenv(PLAYPCM_OUTPUT_VARIABLE));
  p.kind = OutputKind::kNull;
  switch (choice.name) {
  case OutputName::kNull:
    return PLAYPCM_OK;
  case OutputName::kWav:
    if (!p.wav.Create(choice.argument))
      return PLAYPCM_ERR_OUTPUT;
    p.kind = OutputKind::kWav;
    return PLAYPCM_OK;
  case OutputName::kDefault:
  case OutputName::kDevice: {
    const DeviceOutput *device = SoundDevice();
    if (device && StartDeviceOutput(p, device, choice.argument)) {
      p.kind = OutputKind::kDevice;
      return PLAYPCM_OK;
    }
    return choice.name == OutputName::kDefault ? PLAYPCM_OK : PLAYPCM_ERR_OUTPUT;
  }
  case OutputName::kUnknown:
    break;
  }
  return PLAYPCM_ERR_OUTPUT;
}

} // namespace

extern "C" {

OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_Init(uint32_t frameBytes, uint32_t frameCount) {
  Player &p = ThePlayer();
  std::unique_lock<std::mutex> held(p.lock);
  if (p.state != PlayerState::kClosed)
    return PLAYPCM_ERR_STATE;
  if (frameBytes == 0 || frameBytes % kSampleFrameBytes != 0 || frameCount == 0 ||
      static_cast<uint64_t>(frameBytes) * frameCount > kMaxQueueBytes)
    return PLAYPCM_ERR_ARGUMENT;
  if (!p.queue.Allocate(frameBytes, frameCount))
    return PLAYPCM_ERR_MEMORY;
  p.clock = OutputClock{};
  p.consumedFrames = 0;
  p.playedFrames = 0;
  ++p.generation;
  int32_t result = OpenOutput(p);
  p.state = PlayerState::kOpen;
  return result;
}

OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_Close(void) {
  Player &p = ThePlayer();
  std::unique_lock<std::mutex> held(p.lock);
  if (p.state != PlayerState::kOpen)
    return PLAYPCM_ERR_STATE;
  p.state = PlayerState::kClosing; // the other operations now do nothing
  CatchUp(p);
  if (p.kind == OutputKind::kDevice)
    StopDeviceOutput(p, SoundDevice(), held);
  p.wav.Close();
  p.queue.Release();
  p.clock = OutputClock{};
  p.kind = OutputKind::kNull;
  p.state = PlayerState::kClosed;
  return PLAYPCM_OK;
}

OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_Reset(void) {
  Player &p = ThePlayer();
  std::unique_lock<std::mutex> held(p.lock);
  if (p.state != PlayerState::kOpen)
    return PLAYPCM_ERR_STATE;
  CatchUp(p);
  p.queue.Clear();
  p.clock.Stop();
  p.consumedFrames = 0;
  p.playedFrames = 0;
  ++p.generation;
  if (p.kind == OutputKind::kDevice) {
    SoundDevice()->reset(p);
    p.wake.notify_all();
  }
  return PLAYPCM_OK;
}

OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_AddBuffer(const uint8_t *frame) {
  Player &p = ThePlayer();
  std::unique_lock<std::mutex> held(p.lock);
  if (p.state != PlayerState::kOpen)
    return PLAYPCM_ERR_STATE;
  if (!frame)
    return PLAYPCM_ERR_ARGUMENT;
  uint32_t now = CatchUp(p);
  if (!p.queue.Push(frame))
    return PLAYPCM_QUEUE_FULL;
  if (!p.clock.running) {
    p.clock.Start(now);
    p.consumedFrames = 0;
  }
  if (p.kind == OutputKind::kDevice)
    p.wake.notify_all();
  return PLAYPCM_OK;
}

OUTSIDE_API uint32_t OUTSIDE_CALL PLAYPCM_GetPosition(void) {
  Player &p = ThePlayer();
  std::unique_lock<std::mutex> held(p.lock);
  if (p.state != PlayerState::kOpen || !p.clock.running)
    return 0;
  CatchUp(p);
  uint64_t position = p.clock.SampleFrames();
  const uint64_t played = p.kind == OutputKind::kDevice ? SoundDevice()->played(p) : p.playedFrames;
  if (played < position)
    position = played;
  return static_cast<uint32_t>(position);
}

namespace {
int32_t SetPaused(bool pause) {
  Player &p = ThePlayer();
  std::unique_lock<std::mutex> held(p.lock);
  if (p.state != PlayerState::kOpen)
    return PLAYPCM_ERR_STATE;
  p.clock.SetPaused(CatchUp(p), pause);
  if (p.kind == OutputKind::kDevice)
    p.wake.notify_all();
  return PLAYPCM_OK;
}
} // namespace

OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_Pause(void) {
  return SetPaused(true);
}

OUTSIDE_API int32_t OUTSIDE_CALL PLAYPCM_Restart(void) {
  return SetPaused(false);
}

} // extern "C"

/*
 * sim_outside.h - lean outside libraries for whole simulated captures
 * (tests, benchmarks, the host program's simulation): an encoder that
 * turns every frame into a silent frame (lean_encoder.h; 418 bytes at 128
 * kbit/s), a multiplexer and a playback library that take everything, and
 * a capture card that is never used. They keep counts instead of a record
 * of every call, so that a simulated day costs no memory. The recording
 * fakes of tests/fakes are for unit tests.
 */
#ifndef QUINDEL_SIM_CAPTURE_SIM_OUTSIDE_H
#define QUINDEL_SIM_CAPTURE_SIM_OUTSIDE_H

#include <cstdint>

struct SimOutsideCounts {
  uint64_t encodedFrames = 0; // ENCODER_EncodeFrame calls
  uint64_t muxBuffers = 0;    // MxAddBuffer calls
  uint64_t muxBytes = 0;      // bytes handed to MxAddBuffer
  uint64_t playedFrames = 0;  // PLAYPCM_AddBuffer calls
};

SimOutsideCounts SimGetOutsideCounts();
void SimResetOutsideCounts();

#endif

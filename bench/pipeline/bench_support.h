/*
 * bench_support.h - what the pipeline benchmarks share: the PCM they feed,
 * the clocks they read, and the durations that are the real-time budget.
 */
#ifndef QUINDEL_BENCH_PIPELINE_BENCH_SUPPORT_H
#define QUINDEL_BENCH_PIPELINE_BENCH_SUPPORT_H

#include <cstdint>
#include <vector>

#include "platform/audio_format.h"

namespace bench {

/* One PcmFrame's and one sound-card buffer's length of audio, in seconds. */
constexpr double kFrameSeconds = double{kFrameSamples} / kSampleRate;
constexpr double kBufferSeconds = double{kWaveBufferFrames} / kSampleRate;

/* seconds of stereo 16-bit PCM at 44100 Hz that keeps an encoder busy: two
 * tones whose loudness wanders, a sweep and a little noise, different in
 * each channel. */
std::vector<uint8_t> BusyPcm(double seconds);

/* The library's state as a capture start leaves it for a recording with
 * delivery on (to stream 0, at speed 0): block as the empty accumulation
 * block, nothing pending, no start-up silent frames, the encoder's output
 * in its area, AdjustAudio on. */
void EnterRecordingState(uint8_t *block);

/* CPU seconds (user and system) of the calling thread and of the whole
 * process. */
double ThreadCpuSeconds();
double ProcessCpuSeconds();

} // namespace bench

#endif

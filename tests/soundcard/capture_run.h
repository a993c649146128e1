/*
 * capture_run.h - one whole sound-card capture through the library's
 * exports, as a host runs it: Open, StartCapture with a dump file and the
 * multiplexer writing stream 0 to a file, StartWaitEvent, a stop after a
 * while, the wait on the host's event, Close. And what the files hold, as
 * a real decoder (libmpg123) reads them.
 */
#ifndef QUINDEL_TESTS_SOUNDCARD_CAPTURE_RUN_H
#define QUINDEL_TESTS_SOUNDCARD_CAPTURE_RUN_H

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

struct Options {
  int32_t startDelayMs = 0;
  uint32_t recordMs = 3000; // from StartCapture's return to the stop
  int32_t bitRate = 128;
};

struct Result {
  int32_t startResult = -1;  // QUINDEL_StartCapture's result
  bool eventSet = false;     // the host's event came after the stop
  uint32_t recordedMs = 0;   // measured from StartCapture's return to the stop
  int32_t status = -1;       // the host's status variable at the end
  std::vector<uint8_t> dump; // the dump file
  std::vector<uint8_t> mux;  // what the multiplexer wrote for stream 0
};

/* Runs a capture with the files in dir (created if missing). */
Result Run(const std::string &dir, const Options &options);

/* The MPEG-1 Layer II frames of a stream, counted by their headers. */
size_t CountFrames(const std::vector<uint8_t> &stream);

/* Sign changes per second of the left channel of decoded stereo PCM, over
 * the sample frames [from, to). */
double CrossingsPerSecond(const std::vector<int16_t> &pcm, size_t from, size_t to);

/* The sound-card buffers (23040 sample frames) that a device paced at
 * real time has filled after ms milliseconds. */
inline int64_t BuffersIn(uint32_t ms) {
  return static_cast<int64_t>(ms) * 441 / 10 / 23040;
}

} // namespace capture

#endif

/*
 * monitor_output.h - what the monitor plays through, found out before the
 * capture, so that an output that cannot open is told in one line and the
 * played count is what was played.
 *
 * The playback library opens its output when the library is opened and,
 * when that fails, plays to "null" without a word to the host. So the host
 * tries the output first: an ALSA device is opened and closed again
 * (through the build's backend), a WAV file's folder must exist and be
 * writable. With neither --playback nor QUINDEL_PLAYBACK the library plays
 * through the default sound device ("alsa:default") when it opens, and to
 * nothing ("null") otherwise. An output that does not open leaves the
 * capture as it is, with nothing played.
 */
#ifndef QUINDEL_CAPTURE_MONITOR_OUTPUT_H
#define QUINDEL_CAPTURE_MONITOR_OUTPUT_H

#include <optional>
#include <string>

struct MonitorOutput {
  std::string output;  // what plays: "alsa:default", "null", "wav:PATH"
  bool plays = true;   // false: nothing reaches a device or a file
  std::string problem; // why it does not, for the one line; empty if it plays
};

/* The output of a run, from --playback (else QUINDEL_PLAYBACK). */
MonitorOutput FindMonitorOutput(const std::optional<std::string> &playback);

/* Whether the ALSA playback device name opens; *reason says why not.
 * backend_posix.cpp; the simulation build runs no ALSA device. */
bool BackendPlaybackDeviceOpens(const std::string &name, std::string *reason);

#endif

/*
 * monitor_output.cpp - the monitor's output, tried before the capture (see
 * monitor_output.h).
 */
#include "monitor_output.h"

#include <cstdlib>

#include "output_files.h"

namespace {

// Matches only at the start of s: rfind with position 0 can find the prefix nowhere later.
bool StartsWith(const std::string &s, const char *prefix) {
  return s.rfind(prefix, 0) == 0;
}

} // namespace

MonitorOutput FindMonitorOutput(const std::optional<std::string> &playback) {
  MonitorOutput m;
  const char *env = std::getenv("QUINDEL_PLAYBACK");
  // A given playback wins even when it is empty; the environment is read only without it, and an
  // empty variable counts as unset.
  const std::string value = playback ? *playback : env && *env ? env : "";
  std::string reason;
  if (value.empty()) {
    if (BackendPlaybackDeviceOpens("default", &reason)) {
      m.output = "alsa:default";
    } else {
      m.output = "null";
      m.plays = false;
      m.problem = "no sound device opens (alsa:default: " + reason + "): the monitor plays nothing";
    }
    return m;
  }
  // From here on the requested name stays in output even when it cannot play, and only plays and
  // problem tell of the failure; the default case above switches output to "null" instead.
  m.output = value;
  if (value == "alsa" || StartsWith(value, "alsa:")) {
    // Bare "alsa" means the device "default"; otherwise the five characters of "alsa:" are cut, so
    // "alsa:hw:0" tries "hw:0".
    const std::string name = value == "alsa" ? "default" : value.substr(5);
    if (!BackendPlaybackDeviceOpens(name, &reason)) {
      m.plays = false;
      m.problem = "the monitor's output " + value + " cannot be opened (" + reason +
                  "): the monitor plays nothing";
    }
  } else if (StartsWith(value, "wav:")) {
    std::string error;
    // Rebuilds the start that CheckOutputPaths puts before its message, so that it can be cut
    // below: "--playback /x/a.wav: the folder /x does not exist" keeps only the part from "the
    // folder".
    const std::string prefix = "--playback " + value.substr(4) + ": ";
    if (!CheckOutputPaths({{"--playback", value.substr(4)}}, &error)) {
      m.plays = false;
      m.problem = "the monitor's output " + value + " cannot be created (" +
                  error.substr(error.rfind(prefix, 0) == 0 ? prefix.size() : 0) +
                  "): the monitor plays nothing";
    }
  } else if (value != "null") {
    m.plays = false;
    m.problem = "the monitor's output " + value +
                " is none the playback library knows: the "
                "monitor plays nothing";
  }
  return m;
}

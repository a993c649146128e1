/*
 * host_option_table.cpp - the options and the checks of their values (see
 * host_option_table.h). Every check refuses what the library could not
 * honour, with a message that says what is allowed.
 */
#include "host_option_table.h"
#include "number_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "device_values.h"
#include "video_source.h"

namespace {

constexpr int kBitRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int32_t kMaxStartDelayMs = 600000;

bool ParseInteger(const std::string &text, long long min, long long max, long long *value) {
  if (text.empty())
    return false;
  char *end = nullptr;
  errno = 0;
  *value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno == 0 && *value >= min && *value <= max;
}

bool ParseUnsigned64(const std::string &text, uint64_t *value) {
  if (text.empty() || text[0] == '-')
    return false;
  char *end = nullptr;
  errno = 0;
  *value = std::strtoull(text.c_str(), &end, 0);
  return *end == '\0' && errno == 0;
}

/* An option without a value that turns a flag on. */
template <bool HostOptions::*Flag> bool Raise(const std::string &, HostOptions *o, std::string *) {
  o->*Flag = true;
  return true;
}

/* An option whose value is kept as given (a path). */
template <std::string HostOptions::*Field>
bool Keep(const std::string &value, HostOptions *o, std::string *) {
  o->*Field = value;
  return true;
}

/* --help and --version: the parser acts on them by name. */
bool Nothing(const std::string &, HostOptions *, std::string *) {
  return true;
}

bool Log(const std::string &value, HostOptions *o, std::string *) {
  o->log = true;
  o->logPath = value;
  return true;
}

bool Seconds(const std::string &value, HostOptions *o, std::string *error) {
  double number = 0;
  if (!ParseNumber(value, &number) || number <= 0 || number > 1e9) {
    *error = "--seconds " + value + ": the length is a number of seconds above 0";
    return false;
  }
  o->seconds = number;
  return true;
}

bool BitRate(const std::string &value, HostOptions *o, std::string *error) {
  long long integer = 0;
  const bool valid =
      ParseInteger(value, 0, 1000, &integer) &&
      std::find(std::begin(kBitRates), std::end(kBitRates), integer) != std::end(kBitRates);
  if (!valid) {
    *error =
        "--bitrate " + value + ": MPEG-1 Layer II at 44100 Hz has " + ValidBitRates() + " kbit/s";
    return false;
  }
  o->bitRate = static_cast<int32_t>(integer);
  return true;
}

bool StartDelay(const std::string &value, HostOptions *o, std::string *error) {
  long long integer = 0;
  if (!ParseInteger(value, -kMaxStartDelayMs, kMaxStartDelayMs, &integer)) {
    *error = "--start-delay " + value + ": the start-up delay is -600000 to 600000 ms";
    return false;
  }
  o->startDelayMs = static_cast<int32_t>(integer);
  return true;
}

bool SyncOffset(const std::string &value, HostOptions *o, std::string *error) {
  long long integer = 0;
  if (!ParseInteger(value, INT32_MIN, INT32_MAX, &integer)) {
    *error = "--sync-offset " + value + ": the trim is a signed 32-bit number of sample frames";
    return false;
  }
  o->syncOffset = static_cast<int32_t>(integer);
  return true;
}

bool Stream(const std::string &value, HostOptions *o, std::string *error) {
  long long integer = 0;
  if (!ParseInteger(value, 0, 255, &integer)) {
    *error = "--stream " + value + ": the multiplexer stream is 0 to 255";
    return false;
  }
  o->muxStream = static_cast<int>(integer);
  return true;
}

bool Source(const std::string &value, HostOptions *o, std::string *error) {
  if (value == "soundcard")
    o->source = CaptureSource::kSoundCard;
  else if (value == "card")
    o->source = CaptureSource::kCard;
  else {
    *error = "--source " + value + ": the sources are soundcard and card";
    return false;
  }
  return true;
}

bool Device(const std::string &value, HostOptions *o, std::string *error) {
  if (!CheckDeviceValue(value, error))
    return false;
  o->device = value;
  return true;
}

bool Card(const std::string &value, HostOptions *o, std::string *error) {
  if (!CheckCardValue(value, error))
    return false;
  o->card = value;
  return true;
}

bool Playback(const std::string &value, HostOptions *o, std::string *error) {
  if (!CheckPlaybackValue(value, error))
    return false;
  o->playback = value;
  return true;
}

bool Set(const std::string &value, HostOptions *o, std::string *error) {
  int id = 0;
  uint32_t v = 0;
  if (!ParseSettingAssignment(value, &id, &v, error))
    return false;
  o->sets.emplace_back(id, v);
  return true;
}

bool Granularity(const std::string &value, HostOptions *o, std::string *error) {
  double number = 0;
  if (!ParseNumber(value, &number) || number <= 0 || number > 1000) {
    *error = "--granularity " + value +
             ": the tick counter's step is above 0 and at most 1000 ms (1, or 15.625 as on "
             "Windows)";
    return false;
  }
  o->granularityMs = number;
  return true;
}

bool Jitter(const std::string &value, HostOptions *o, std::string *error) {
  double number = 0;
  if (!ParseNumber(value, &number) || number < 0 || number > 10000) {
    *error = "--jitter " + value + ": the delivery jitter is 0 to 10000 ms";
    return false;
  }
  o->jitterMs = number;
  return true;
}

bool Seed(const std::string &value, HostOptions *o, std::string *error) {
  if (!ParseUnsigned64(value, &o->seed)) {
    *error = "--seed " + value + ": the seed is an unsigned 64-bit number";
    return false;
  }
  return true;
}

bool Encoder(const std::string &value, HostOptions *o, std::string *error) {
  if (value == "twolame")
    o->encoder = EncoderChoice::kTwolame;
  else if (value == "null")
    o->encoder = EncoderChoice::kNull;
  else {
    *error = "--encoder " + value + ": the encoders are twolame (the default) and null";
    return false;
  }
  return true;
}

bool EndsWith(const std::string &s, const char *tail) {
  const std::string t = tail;
  if (s.size() < t.size())
    return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i])
      return false;
  return true;
}

/* The picture's format follows its name: .svg or .png. */
bool Report(const std::string &value, HostOptions *o, std::string *error) {
  if (!EndsWith(value, ".svg") && !EndsWith(value, ".png")) {
    *error = "--report " + value + ": the picture is SVG (name.svg) or PNG (name.png)";
    return false;
  }
  o->report = value;
  return true;
}

bool Video(const std::string &value, HostOptions *o, std::string *error) {
  VideoChoice choice;
  if (!ParseVideoChoice(value, &choice, error))
    return false;
  o->video = value;
  return true;
}

bool VideoSize(const std::string &value, HostOptions *o, std::string *error) {
  return ParseVideoSize(value, &o->videoWidth, &o->videoHeight, error);
}

bool Fps(const std::string &value, HostOptions *o, std::string *error) {
  return ParseFrameRate(value, &o->fps, &o->fpsDenominator, error);
}

/* A name the command can write: a container's or the plain stream's. */
bool Output(const std::string &value, HostOptions *o, std::string *error) {
  if (!CheckOutputName(value, error))
    return false;
  o->output = value;
  return true;
}

using A = OptionArgument;

const OptionSpec kOptions[] = {
    // Capture
    {"seconds", 0, A::kRequired, Seconds},
    {"bitrate", 0, A::kRequired, BitRate},
    {"start-delay", 0, A::kRequired, StartDelay},
    {"sync-offset", 0, A::kRequired, SyncOffset},
    {"output", 'o', A::kRequired, Output},
    {"dump", 0, A::kRequired, Keep<&HostOptions::dump>},
    {"stream", 0, A::kRequired, Stream},
    {"video", 0, A::kRequired, Video},
    {"video-size", 0, A::kRequired, VideoSize},
    {"fps", 0, A::kRequired, Fps},
    // Sources and devices
    {"source", 0, A::kRequired, Source},
    {"device", 0, A::kRequired, Device},
    {"card", 0, A::kRequired, Card},
    {"playback", 0, A::kRequired, Playback},
    {"monitor", 0, A::kNone, Raise<&HostOptions::monitor>},
    {"preview", 0, A::kNone, Raise<&HostOptions::preview>},
    // Settings
    {"settings", 0, A::kRequired, Keep<&HostOptions::settingsFile>},
    {"set", 0, A::kRequired, Set},
    {"log", 0, A::kOptional, Log},
    // Simulation
    {"simulate", 0, A::kNone, Raise<&HostOptions::simulate>},
    {"granularity", 0, A::kRequired, Granularity},
    {"jitter", 0, A::kRequired, Jitter},
    {"seed", 0, A::kRequired, Seed},
    {"encoder", 0, A::kRequired, Encoder},
    // Results
    {"report", 0, A::kRequired, Report},
    {"sync-csv", 0, A::kRequired, Keep<&HostOptions::syncCsv>},
    {"json", 0, A::kNone, Raise<&HostOptions::json>},
    {"quiet", 'q', A::kNone, Raise<&HostOptions::quiet>},
    {"help", 'h', A::kNone, Nothing},
    {"version", 0, A::kNone, Nothing},
    {"list-devices", 0, A::kNone, Raise<&HostOptions::listDevices>},
};

} // namespace

const char *ValidBitRates() {
  return "32 48 56 64 80 96 112 128 160 192 224 256 320 384";
}

const OptionSpec *HostOptionTable(int *count) {
  *count = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
  return kOptions;
}

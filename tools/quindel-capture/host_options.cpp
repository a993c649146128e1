/*
 * host_options.cpp - parsing the command line and planning the run.
 */
#include "host_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device_values.h"
#include "video_source.h"

namespace {

constexpr int kBitRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int32_t kMaxStartDelayMs = 600000;

bool ParseNumber(const std::string &text, double *value) {
  if (text.empty())
    return false;
  char *end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno == 0 && std::isfinite(*value);
}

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

/* Options that take a value. */
const char *const kValueOptions[] = {
    "--seconds",  "--bitrate", "--start-delay", "--sync-offset", "--stream", "-o",
    "--output",   "--dump",    "--source",      "--device",      "--card",   "--playback",
    "--settings", "--set",     "--granularity", "--jitter",      "--seed",   "--encoder",
    "--sync-csv", "--report",  "--video",       "--video-size",  "--fps"};

bool TakesValue(const std::string &name) {
  for (const char *o : kValueOptions)
    if (name == o)
      return true;
  return false;
}

/* One option with its value; false with *error set. */
bool ApplyOption(const std::string &name, const std::string &value, HostOptions *o,
                 std::string *error) {
  double number = 0;
  long long integer = 0;
  if (name == "--seconds") {
    if (!ParseNumber(value, &number) || number <= 0 || number > 1e9) {
      *error = "--seconds " + value + ": the length is a number of seconds above 0";
      return false;
    }
    o->seconds = number;
  } else if (name == "--bitrate") {
    bool valid = ParseInteger(value, 0, 1000, &integer);
    valid = valid &&
            std::find(std::begin(kBitRates), std::end(kBitRates), integer) != std::end(kBitRates);
    if (!valid) {
      *error =
          "--bitrate " + value + ": MPEG-1 Layer II at 44100 Hz has " + ValidBitRates() + " kbit/s";
      return false;
    }
    o->bitRate = static_cast<int32_t>(integer);
  } else if (name == "--start-delay") {
    if (!ParseInteger(value, -kMaxStartDelayMs, kMaxStartDelayMs, &integer)) {
      *error = "--start-delay " + value + ": the start-up delay is -600000 to 600000 ms";
      return false;
    }
    o->startDelayMs = static_cast<int32_t>(integer);
  } else if (name == "--sync-offset") {
    if (!ParseInteger(value, INT32_MIN, INT32_MAX, &integer)) {
      *error = "--sync-offset " + value + ": the trim is a signed 32-bit number of sample frames";
      return false;
    }
    o->syncOffset = static_cast<int32_t>(integer);
  } else if (name == "--stream") {
    if (!ParseInteger(value, 0, 255, &integer)) {
      *error = "--stream " + value + ": the multiplexer stream is 0 to 255";
      return false;
    }
    o->muxStream = static_cast<int>(integer);
  } else if (name == "-o" || name == "--output") {
    o->output = value;
  } else if (name == "--video") {
    VideoSpec spec;
    if (!ParseVideoSpec(value, &spec, error))
      return false;
    o->video = value;
  } else if (name == "--video-size") {
    if (!ParseVideoSize(value, &o->videoWidth, &o->videoHeight, error))
      return false;
  } else if (name == "--fps") {
    if (!ParseInteger(value, 1, 60, &integer)) {
      *error = "--fps " + value + ": the frame rate is 1 to 60 frames a second";
      return false;
    }
    o->fps = static_cast<uint32_t>(integer);
  } else if (name == "--dump") {
    o->dump = value;
  } else if (name == "--source") {
    if (value == "soundcard")
      o->source = CaptureSource::kSoundCard;
    else if (value == "card")
      o->source = CaptureSource::kCard;
    else {
      *error = "--source " + value + ": the sources are soundcard and card";
      return false;
    }
  } else if (name == "--device") {
    if (!CheckDeviceValue(value, error))
      return false;
    o->device = value;
  } else if (name == "--card") {
    if (!CheckCardValue(value, error))
      return false;
    o->card = value;
  } else if (name == "--playback") {
    if (!CheckPlaybackValue(value, error))
      return false;
    o->playback = value;
  } else if (name == "--settings") {
    o->settingsFile = value;
  } else if (name == "--set") {
    int id = 0;
    uint32_t v = 0;
    if (!ParseSettingAssignment(value, &id, &v, error))
      return false;
    o->sets.emplace_back(id, v);
  } else if (name == "--granularity") {
    if (!ParseNumber(value, &number) || number <= 0 || number > 1000) {
      *error = "--granularity " + value +
               ": the tick counter's step is above 0 and at most "
               "1000 ms (1, or 15.625 as on Windows)";
      return false;
    }
    o->granularityMs = number;
  } else if (name == "--jitter") {
    if (!ParseNumber(value, &number) || number < 0 || number > 10000) {
      *error = "--jitter " + value + ": the delivery jitter is 0 to 10000 ms";
      return false;
    }
    o->jitterMs = number;
  } else if (name == "--seed") {
    if (!ParseUnsigned64(value, &o->seed)) {
      *error = "--seed " + value + ": the seed is an unsigned 64-bit number";
      return false;
    }
  } else if (name == "--encoder") {
    if (value == "twolame")
      o->encoder = EncoderChoice::kTwolame;
    else if (value == "null")
      o->encoder = EncoderChoice::kNull;
    else {
      *error = "--encoder " + value + ": the encoders are twolame (the default) and null";
      return false;
    }
  } else if (name == "--sync-csv") {
    o->syncCsv = value;
  } else if (name == "--report") {
    o->report = value;
  }
  return true;
}

/* Rules between options. */
bool CheckCombination(const HostOptions &o, const std::vector<std::string> &given,
                      std::string *error) {
  auto was = [&](const char *name) {
    return std::find(given.begin(), given.end(), name) != given.end();
  };
  if (!o.simulate) {
    for (const char *name : {"--granularity", "--jitter", "--seed"})
      if (was(name)) {
        *error = std::string(name) + " needs --simulate";
        return false;
      }
    if (o.encoder == EncoderChoice::kNull) {
      *error = "--encoder null needs --simulate";
      return false;
    }
  } else {
    ToneValue tone;
    ClapValue clap;
    if (o.device && !ParseToneValue(*o.device, &tone) && !ParseClapValue(*o.device, &clap)) {
      *error = "--simulate runs on synthetic devices only: --device " + *o.device +
               " needs the real clock; use --device tone[:HZ][,ppm=P] or clap[...]";
      return false;
    }
    if (o.video && o.video->rfind("v4l2", 0) == 0) {
      *error = "--simulate runs on synthetic devices only: --video " + *o.video +
               " needs the real clock; use --video testsrc or clap[:every=S]";
      return false;
    }
    if (o.playback && !IsPlaybackSynthetic(*o.playback)) {
      *error = "--simulate runs on synthetic devices only: --playback " + *o.playback +
               " needs the real clock; use --playback null or wav:PATH";
      return false;
    }
  }
  if ((o.video || was("--video-size") || was("--fps")) && !IsContainerPath(o.output)) {
    *error = "--video needs -o naming a container: FILE.mpg, FILE.ts or FILE.mkv";
    return false;
  }
  if (o.video && o.preview) {
    *error = "--video needs a recording: nothing is written in --preview";
    return false;
  }
  if (o.log && o.preview) {
    *error = "--log needs a recording: the diagnostic log is not written in --preview";
    return false;
  }
  return true;
}

bool SetBy(const HostOptions &o, int id, uint32_t *value) {
  bool found = false;
  for (const auto &[setting, v] : o.sets)
    if (setting == id) {
      *value = v;
      found = true;
    }
  return found;
}

} // namespace

const char *ValidBitRates() {
  return "32 48 56 64 80 96 112 128 160 192 224 256 320 384";
}

ParseOutcome ParseHostOptions(int argc, char **argv, HostOptions *options, std::string *error) {
  HostOptions o;
  std::vector<std::string> given;
  bool help = false, version = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      hasValue = true;
    }
    if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--log") {
      o.log = true;
    } else if (arg == "--monitor") {
      o.monitor = true;
    } else if (arg == "--preview") {
      o.preview = true;
    } else if (arg == "--simulate") {
      o.simulate = true;
    } else if (TakesValue(arg)) {
      if (!hasValue) {
        if (i + 1 >= argc) {
          *error = arg + " needs a value (see --help)";
          return ParseOutcome::kUsageError;
        }
        value = argv[++i];
      }
      if (!ApplyOption(arg, value, &o, error))
        return ParseOutcome::kUsageError;
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg + " (see --help)";
      return ParseOutcome::kUsageError;
    } else {
      *error = "unexpected argument " + arg + " (see --help)";
      return ParseOutcome::kUsageError;
    }
    if (hasValue && !TakesValue(arg)) {
      *error = arg + " takes no value";
      return ParseOutcome::kUsageError;
    }
    given.push_back(arg);
  }
  if (help)
    return ParseOutcome::kHelp;
  if (version)
    return ParseOutcome::kVersion;
  if (!CheckCombination(o, given, error))
    return ParseOutcome::kUsageError;
  *options = o;
  return ParseOutcome::kRun;
}

bool BuildRunPlan(const HostOptions &o, RunPlan *plan, std::string *error) {
  RunPlan p;
  if (!o.settingsFile.empty()) {
    if (!LoadSettingsFile(o.settingsFile.c_str(), true, &p.settings, error))
      return false;
  } else {
    const char *env = std::getenv("QUINDEL_REGISTRY");
    const char *path = env && *env ? env : "/etc/quindel/registry.reg";
    LoadSettingsFile(path, false, &p.settings, error);
  }
  for (const auto &[id, value] : o.sets)
    p.settings.SetDword(id, value);

  uint32_t set = 0;
  if (o.source) {
    const uint32_t fromSoundCard = *o.source == CaptureSource::kSoundCard ? 1 : 0;
    if (SetBy(o, kFromSoundCard, &set) && (set != 0) != (fromSoundCard != 0)) {
      *error = "--source and --set FromSoundCard contradict each other";
      return false;
    }
    p.settings.SetDword(kFromSoundCard, fromSoundCard);
  } else if (!p.settings.Dword(kFromSoundCard)) {
    p.settings.SetDword(kFromSoundCard, 1);
  }
  if (o.monitor || o.preview) {
    if (SetBy(o, kPlayPcm, &set) && set == 0) {
      *error = std::string(o.preview ? "--preview" : "--monitor") +
               " listens through the monitor: it contradicts --set PlayPCM=0";
      return false;
    }
    p.settings.SetDword(kPlayPcm, 1);
  } else if (!p.settings.Dword(kPlayPcm)) {
    p.settings.SetDword(kPlayPcm, 0);
  }
  if (o.log) {
    if (SetBy(o, kDumpAudioData, &set) && set != 1) {
      *error = "--log contradicts --set DumpAudioData=" + std::to_string(set);
      return false;
    }
    p.settings.SetDword(kDumpAudioData, 1);
  }

  p.soundCard = p.settings.Effective(kFromSoundCard) != 0;
  p.playPcm = p.settings.Effective(kPlayPcm) != 0;
  p.record = !o.preview;
  p.logExpected = p.record && p.settings.Effective(kDumpAudioData) == 1;
  p.driverBufferBytes = p.settings.Effective(kAudioBufferSize);
  if (p.soundCard && o.card) {
    *error = "--card names the capture card's input; it needs --source card";
    return false;
  }
  if (!p.soundCard && o.device) {
    *error = "--device names the sound card's input; with --source card use --card";
    return false;
  }
  if (!o.output.empty() && o.output == o.dump) {
    *error = "-o and --dump name the same file " + o.output;
    return false;
  }
  if (!p.soundCard && o.startDelayMs != 0) {
    *error = "--start-delay applies to --source soundcard only";
    return false;
  }
  *plan = p;
  return true;
}

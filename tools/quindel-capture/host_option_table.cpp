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
#include "quindel.h"
#include "video_source.h"

namespace {

// Every command-line option is a row of kOptions that names its handler, and each handler takes
// the value's text, the options to fill in and a place for an error message. A handler returns
// true once the value is stored, or false with a message when its check refuses it. Each looks at
// its own value alone, so conflicts between options are not noticed here. HostOptionTable gives
// out the rows and their number, and the limits in the help texts are written by hand beside the
// checks that enforce them.
constexpr int kBitRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
// StartDelay's refusal spells the bound out as 600000, so a new bound needs that text changed as
// well.
constexpr int32_t kMaxStartDelayMs = QUINDEL_MAX_START_DELAY_MS; // the library's bound

// Accepts a whole decimal number from min to max, both included. The empty text is refused first
// because strtoll would read it as 0 and stop at its end, which looks like success. Anything left
// after the digits, as in "12x", fails the end test. *value is written even when the result is
// false, so callers must look at the result before using it.
bool ParseInteger(const std::string &text, long long min, long long max, long long *value) {
  if (text.empty())
    return false;
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  *value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno == 0 && *value >= min && *value <= max;
}

// Base 0 lets the prefix choose the notation: "16" and "0x10" are both 16, while "010" is octal
// and gives 8. A leading minus is refused because strtoull would wrap it round, turning "-1" into
// 18446744073709551615.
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
  // The member is a template argument, so each flag gets an ordinary function of its own that fits
  // the handler column of the table.
  o->*Flag = true;
  return true;
}

/* An option whose value is kept as given (a path). */
template <std::string HostOptions::*Field>
bool Keep(const std::string &value, HostOptions *o, std::string *) {
  // No check is made here, so a path that cannot be opened comes to light only when it is used.
  o->*Field = value;
  return true;
}

/* --help and --version: the parser acts on them by name. */
bool Nothing(const std::string &, HostOptions *, std::string *) {
  return true;
}

bool Log(const std::string &value, HostOptions *o, std::string *) {
  // The flag is kept apart from the path because the value is optional: an empty path still turns
  // the log on.
  o->log = true;
  o->logPath = value;
  return true;
}

bool Seconds(const std::string &value, HostOptions *o, std::string *error) {
  double number = 0;
  // Zero is refused along with negative lengths, and so is anything above 1e9 seconds, though the
  // message names only the lower limit.
  if (!ParseNumber(value, &number) || number <= 0 || number > 1e9) {
    *error = "--seconds " + value + ": the length is a number of seconds above 0";
    return false;
  }
  o->seconds = number;
  return true;
}

/* kbit/s as "128" or, as ffmpeg and sox take it, "128k"; also bit/s
 * ("128000"). */
bool BitRate(const std::string &value, HostOptions *o, std::string *error) {
  // The suffix is taken off before the digits are parsed, so a lone "k" leaves an empty text,
  // which ParseInteger refuses.
  const bool kilo = !value.empty() && (value.back() == 'k' || value.back() == 'K');
  const std::string digits = kilo ? value.substr(0, value.size() - 1) : value;
  long long integer = 0;
  // The limit is 384000 and not 384 so that a rate in bit/s gets through to the conversion below.
  bool valid = ParseInteger(digits, 0, 384000, &integer);
  // Only a plain multiple of 1000 is taken as bit/s: "128000" becomes 128, but "128500" stays as
  // it is and is not in the list. With a suffix nothing is divided, so "128000k" is refused
  // instead of passing as 128.
  if (valid && !kilo && integer >= 1000 && integer % 1000 == 0)
    integer /= 1000; // bit/s
  // A number that failed to parse is never looked up, since && stops at the first false.
  valid = valid &&
          std::find(std::begin(kBitRates), std::end(kBitRates), integer) != std::end(kBitRates);
  if (!valid) {
    *error = "--bitrate " + value + ": MPEG-1 Layer II at 44100 Hz has " + ValidBitRates() +
             " kbit/s (\"128\" or \"128k\")";
    return false;
  }
  o->bitRate = static_cast<int32_t>(integer);
  return true;
}

bool StartDelay(const std::string &value, HostOptions *o, std::string *error) {
  long long integer = 0;
  // The range is the same on both sides of zero. That a negative delay suits the sound card only
  // is not tested here, as the handler sees no other option.
  if (!ParseInteger(value, -kMaxStartDelayMs, kMaxStartDelayMs, &integer)) {
    *error = "--start-delay " + value + ": the start-up delay is -600000 to 600000 ms";
    return false;
  }
  o->startDelayMs = static_cast<int32_t>(integer);
  return true;
}

bool SyncOffset(const std::string &value, HostOptions *o, std::string *error) {
  long long integer = 0;
  // The limits are those of int32_t itself, so the cast below loses nothing.
  if (!ParseInteger(value, INT32_MIN, INT32_MAX, &integer)) {
    *error = "--sync-offset " + value + ": the trim is a signed 32-bit number of sample frames";
    return false;
  }
  o->syncOffset = static_cast<int32_t>(integer);
  return true;
}

bool Stream(const std::string &value, HostOptions *o, std::string *error) {
  long long integer = 0;
  // The range is that of one unsigned byte.
  if (!ParseInteger(value, 0, 255, &integer)) {
    *error = "--stream " + value + ": the multiplexer stream is 0 to 255";
    return false;
  }
  o->muxStream = static_cast<int>(integer);
  return true;
}

bool Source(const std::string &value, HostOptions *o, std::string *error) {
  // The words must match exactly, capitals included; any other text leaves the source as it was.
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
  // The check fills in the message itself, so a refusal just passes on its false and the old
  // device stays. Card, Playback and Output follow the same pattern.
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
  // Assignments are appended in the order given and not merged, so a setting named twice is in the
  // list twice.
  o->sets.emplace_back(id, v);
  return true;
}

bool Granularity(const std::string &value, HostOptions *o, std::string *error) {
  double number = 0;
  // A step of 0 is refused here, whereas Jitter accepts 0, which means no delay.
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
  // The parser writes straight into the options, so after a refusal the seed may already hold
  // another number.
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

// Only s is lowered, so tail must be given in lower case: "RUN.SVG" ends with ".svg", but no name
// would ever match ".SVG".
bool EndsWith(const std::string &s, const char *tail) {
  const std::string t = tail;
  // Without this test the index below would wrap round for a name shorter than the tail, because
  // sizes are unsigned.
  if (s.size() < t.size())
    return false;
  // The cast matters for bytes above 127, as in UTF-8 names: tolower is undefined for a negative
  // char other than EOF.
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
  // The parsed choice is thrown away; parsing serves only to refuse a bad value at once, and the
  // text is what gets stored.
  VideoChoice choice;
  if (!ParseVideoChoice(value, &choice, error))
    return false;
  o->video = value;
  return true;
}

bool VideoSize(const std::string &value, HostOptions *o, std::string *error) {
  // Both dimensions go to the parser by address, and its result and message are passed on
  // unchanged.
  return ParseVideoSize(value, &o->videoWidth, &o->videoHeight, error);
}

bool Fps(const std::string &value, HostOptions *o, std::string *error) {
  // The rate is kept as a number and a denominator, which leaves room for rates such as 29.97 that
  // are not whole.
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
using V = OptionValues;

// These are the section titles of the options; in the table the rows of one section stand
// together.
constexpr const char *kCapture = "Capture";
constexpr const char *kSources = "Sources and devices";
constexpr const char *kVideo = "Video (into the container of -o)";
constexpr const char *kSettings = "Settings";
constexpr const char *kSimulation =
    "Simulation (virtual clock, as fast as the CPU allows; synthetic devices)";
constexpr const char *kResults = "Results";

// A row holds the long name, the short letter (0 for none), whether a value is needed, the
// handler, the section, the value's placeholder and the help text; the kind of value and its word
// list may follow, and rows without them take the defaults. Defaults and limits quoted in the help
// must change together with the code that sets them. The periods given for the trim are buffers
// times sample frames over 44100: 29 * 23040 gives 15.15 s, and 300 * 2304 (9216 bytes / 4) gives
// 15.67 s.
const OptionSpec kOptions[] = {
    {"seconds", 0, A::kRequired, Seconds, kCapture, "N",
     "capture length in seconds (default 10; virtual seconds with --simulate)"},
    {"bitrate", 0, A::kRequired, BitRate, kCapture, "K",
     "kbit/s, as 128 or 128k: 32 48 56 64 80 96 112 128 160 192 224 256 320 384 (default 128); "
     "32, 48, 56 and 80 are mono (Layer II has no stereo at those rates: the encoder mixes the "
     "two channels down)",
     V::kWords, "32k 48k 56k 64k 80k 96k 112k 128k 160k 192k 224k 256k 320k 384k"},
    {"start-delay", 0, A::kRequired, StartDelay, kCapture, "MS",
     "start-up delay: above 0, silent frames ahead of the audio; below 0, captured audio "
     "skipped (sound card only)"},
    {"sync-offset", 0, A::kRequired, SyncOffset, kCapture, "N",
     "sync trim in sample frames per drift period: the drift controller runs after every 29 "
     "sound-card buffers of 23040 sample frames (15.15 s of audio), or every 300 capture-card "
     "buffers (AudioBufferSize / 4 sample frames each: 15.67 s at 9216 bytes)"},
    {"output", 'o', A::kRequired, Output, kCapture, "PATH",
     "the multiplexer stream (encoded and silent frames): PATH.mp2, .mpa or no extension; "
     "\"-\": standard output (the summary then goes to standard error); PATH.mpg, .ts, .mkv "
     "or .mp4: a container (program stream, transport stream, Matroska, fragmented MP4), with "
     "video if asked, else the audio alone",
     V::kFile},
    {"dump", 0, A::kRequired, Keep<&HostOptions::dump>, kCapture, "PATH",
     "the dump file (encoded frames alone)", V::kFile},
    {"stream", 0, A::kRequired, Stream, kCapture, "N",
     "the multiplexer stream number, 0 to 255 (default 0)"},
    {"source", 0, A::kRequired, Source, kSources, "soundcard|card",
     "sound card (default) or capture card", V::kWords, "soundcard card"},
    {"device", 0, A::kRequired, Device, kSources, "DEVICE",
     "wave input: alsa[:NAME], pulse[:SOURCE] (a PulseAudio or PipeWire source, an output's "
     "monitor as pulse:SINK.monitor), tone[:HZ][,ppm=P] (the built-in tone), wav:PATH, "
     "clap[:every=S][,ppm=P][,latency=MS] (a 1 kHz burst every S s, default 10; the card's "
     "first sample MS ms late) (as QUINDEL_WAVEIN; default: the sound server's default "
     "source, pulse, when a server answers, else alsa:default; --list-devices shows them)",
     V::kWords, "alsa:default pulse tone tone:440 clap wav:"},
    {"card", 0, A::kRequired, Card, kSources, "ITEMS",
     "simulated capture card: tone, tone:HZ, wav:PATH, ppm=P, fail-add=N, separated by commas "
     "(as QUINDEL_CARD)",
     V::kWords, "tone tone:440 wav:"},
    {"playback", 0, A::kRequired, Playback, kSources, "OUTPUT",
     "monitor output: alsa[:NAME], null, wav:PATH (as QUINDEL_PLAYBACK); without either, the "
     "default sound device (alsa:default) when it opens, else nothing (told in one line; "
     "--simulate: null)",
     V::kWords, "alsa:default null wav:"},
    {"monitor", 0, A::kNone, Raise<&HostOptions::monitor>, kSources, "",
     "record and listen (monitor playback from the start)"},
    {"preview", 0, A::kNone, Raise<&HostOptions::preview>, kSources, "",
     "listen without encoding (nothing is recorded)"},
    {"video", 0, A::kRequired, Video, kVideo, "SOURCE",
     "testsrc (a moving test picture), clap[:every=S] (black, a white frame every S s, default "
     "10), v4l2[:DEVICE] (a camera, default /dev/video0)",
     V::kWords, "testsrc clap v4l2"},
    {"video-size", 0, A::kRequired, VideoSize, kVideo, "WxH", "picture size (default 352x288)"},
    {"fps", 0, A::kRequired, Fps, kVideo, "N",
     "frames a second, 1 to 60, or 23.976, 29.97, 59.94 (default 25; MPEG-2 in .mpg and .ts: "
     "23.976, 24, 25, 29.97, 30, 50, 59.94 or 60)"},
    {"settings", 0, A::kRequired, Keep<&HostOptions::settingsFile>, kSettings, "FILE",
     "settings in the registry export format (default: $QUINDEL_REGISTRY, else "
     "/etc/quindel/registry.reg, the file the library reads); a name the library does not know "
     "is told in one line and ignored",
     V::kFile},
    {"set", 0, A::kRequired, Set, kSettings, "NAME=VALUE",
     "one setting for this run (may be repeated; the names below)", V::kSettingNames},
    {"log", 0, A::kOptional, Log, kSettings, "PATH",
     "the diagnostic log for this run: PATH, else AudioErr.txt beside -o, else in the current "
     "folder (a log another run wrote there meanwhile is kept: this one becomes "
     "AudioErr-2.txt); its path is in the summary. The value needs \"=\": --log=run.txt",
     V::kFile},
    {"simulate", 0, A::kNone, Raise<&HostOptions::simulate>, kSimulation, "",
     "run on the simulated platform"},
    {"granularity", 0, A::kRequired, Granularity, kSimulation, "MS",
     "tick counter step (1, or 15.625 as on Windows)"},
    {"jitter", 0, A::kRequired, Jitter, kSimulation, "MS",
     "each buffer delivered up to MS late (seeded)"},
    {"seed", 0, A::kRequired, Seed, kSimulation, "N", "seed of the jitter (default 1)"},
    {"encoder", 0, A::kRequired, Encoder, kSimulation, "twolame|null",
     "null: frames of silence, for runs where only the timing matters (default twolame)", V::kWords,
     "twolame null"},
    {"report", 0, A::kRequired, Report, kResults, "PATH.svg",
     "a picture of the sync error with the controller's bound, the insertions and drops and "
     "the chunk size over the capture; PATH.png draws it as PNG",
     V::kFile},
    {"sync-csv", 0, A::kRequired, Keep<&HostOptions::syncCsv>, kResults, "PATH",
     "the sync error time series as CSV", V::kFile},
    {"json", 0, A::kNone, Raise<&HostOptions::json>, kResults, "",
     "the summary as one JSON object on standard output (its keys below)"},
    {"quiet", 'q', A::kNone, Raise<&HostOptions::quiet>, kResults, "",
     "no status line, no summary text"},
    {"list-devices", 0, A::kNone, Raise<&HostOptions::listDevices>, kResults, "",
     "every kind of capture and playback device, with the sound devices that open, and exit"},
    {"help", 'h', A::kNone, Nothing, kResults, "", "this text"},
    {"version", 0, A::kNone, Nothing, kResults, "",
     "the version, and the libraries the command has loaded"},
};

} // namespace

// This list repeats kBitRates as text for the message of BitRate. A rate added or removed has to
// be changed in both, and in the help and word list of the bitrate row.
const char *ValidBitRates() {
  return "32 48 56 64 80 96 112 128 160 192 224 256 320 384";
}

// The count comes from the array's own size, so a new row needs no change here. The caller gets a
// pointer to static data, valid for the whole run and not to be freed, and count must not be null.
const OptionSpec *HostOptionTable(int *count) {
  *count = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
  return kOptions;
}

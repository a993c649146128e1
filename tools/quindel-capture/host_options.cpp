/*
 * host_options.cpp - parsing the command line (getopt_long over the table
 * of host_option_table.cpp) and planning the run.
 */
#include "host_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "device_values.h"
#include "host_option_table.h"
#include "log_place.h"
#include "output_files.h"
#include "video_source.h"

namespace {

int ArgumentOf(OptionArgument a) {
  switch (a) {
  case OptionArgument::kNone:
    return no_argument;
  case OptionArgument::kRequired:
    return required_argument;
  case OptionArgument::kOptional:
    return optional_argument;
  }
  return no_argument;
}

/* getopt_long's value of a row: its short name, or one past every char. */
int OptionValue(const OptionSpec &spec, int row) {
  // A row without a short name gets 256 plus its index, so row 3 yields 259. The option table and
  // the lookup in the parse loop both call this, so they agree on the number as long as the row
  // order is the same.
  return spec.shortName ? spec.shortName : 0x100 + row;
}

/* The rows a long option's name (before any "=") may stand for: the one
 * it names in full, else every row it is a prefix of. */
std::vector<int> Matches(const OptionSpec *table, int count, const std::string &arg) {
  const size_t equals = arg.find('=');
  // For "--sec=5" the equals sign is at 5, so three characters from position 2 remain: "sec".
  // Without an equals sign the rest of the argument is taken.
  const std::string written = arg.substr(2, equals == arg.npos ? arg.npos : equals - 2);
  std::vector<int> matches;
  // An empty name, as in "--" or "--=x", is a prefix of every row; the loop is skipped so that it
  // matches none.
  for (int row = 0; row < count && !written.empty(); ++row) {
    const std::string name = table[row].name;
    // A full name wins at once and drops the prefixes collected so far, so an option whose name
    // begins another's can still be named.
    if (name == written)
      return {row};
    if (name.rfind(written, 0) == 0)
      matches.push_back(row);
  }
  return matches;
}

/* The message for an argument that getopt_long refused. arg is the
 * argument it was reading; a short option's letter is in shortOption. */
std::string RefusedOption(const OptionSpec *table, int count, const std::string &arg,
                          int shortOption, bool missingValue) {
  // Without two dashes the argument may be a group such as "-qo", which does not show which letter
  // failed; the letter getopt_long left in optopt does.
  if (arg.rfind("--", 0) != 0) {
    const std::string name = std::string("-") + static_cast<char>(shortOption);
    return missingValue ? name + " needs a value (see --help)"
                        : "unknown option " + name + " (see --help)";
  }
  const std::vector<int> matches = Matches(table, count, arg);
  if (matches.empty())
    return "unknown option " + arg.substr(0, arg.find('=')) + " (see --help)";
  if (matches.size() > 1) {
    std::string names;
    for (int row : matches)
      names += std::string(names.empty() ? "" : ", ") + "--" + table[row].name;
    return "option " + arg.substr(0, arg.find('=')) + " is ambiguous: " + names;
  }
  // With a single match the name itself was understood, so the fault lies in its value: it is
  // missing, or one was attached to an option that takes none.
  const std::string name = std::string("--") + table[matches[0]].name;
  return missingValue ? name + " needs a value (see --help)" : name + " takes no value";
}

/* The message for an argument that is no option. After an option whose
 * value is optional it is most likely that value, which only "=" attaches. */
std::string UnexpectedArgument(const OptionSpec *table, int count, const std::string &before,
                               const std::string &arg) {
  std::string message = "unexpected argument " + arg;
  // An earlier argument that already holds "=" has its value, so the hint is given only without
  // one. "--log out.txt" then suggests "--log=out.txt".
  if (before.rfind("--", 0) == 0 && before.find('=') == before.npos) {
    const std::vector<int> matches = Matches(table, count, before);
    if (matches.size() == 1 && table[matches[0]].argument == OptionArgument::kOptional)
      return message + ": write --" + table[matches[0]].name + "=" + arg + " to give --" +
             table[matches[0]].name + " a value";
  }
  return message + " (see --help)";
}

/* Rules between options. */
bool CheckCombination(const HostOptions &o, const std::vector<std::string> &given,
                      std::string *error) {
  // The list holds full long names even when the user typed a prefix or a short name. It shows
  // that an option was given where the value cannot: "--seed 1" leaves the same seed as the
  // default.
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
    // Both results are thrown away; the parsers serve here only to tell whether the device is a
    // synthetic one.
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
  // A picture size or frame rate calls for a container even when no video source is named.
  if ((o.video || was("--video-size") || was("--fps")) && !IsContainerPath(o.output)) {
    *error = "--video needs -o naming a container: FILE.mpg, FILE.ts, FILE.mkv or FILE.mp4";
    return false;
  }
  // The rate is a fraction, so 29.97 arrives as 30000 over 1001 and is checked without rounding.
  if (o.video && !TakesAnyFrameRate(o.output) && !IsMpeg2FrameRate(o.fps, o.fpsDenominator)) {
    *error = "--fps " + FrameRateText(o.fps, o.fpsDenominator) + ": MPEG-2 video (" + o.output +
             ") takes 24, 25, 30, 50 or 60 frames a second, or 23.976, 29.97 or 59.94; "
             "Matroska (.mkv) and MP4 (.mp4) take any";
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

// Finds what --set gave for one setting, leaving *value alone when there was nothing. The scan
// runs to the end because the last of several wins, just as when BuildRunPlan applies them in
// order.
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

// Options are gathered in a local copy that reaches *options only on kRun; after help, version or
// an error the caller's object is unchanged.
ParseOutcome ParseHostOptions(int argc, char **argv, HostOptions *options, std::string *error) {
  int count = 0;
  const OptionSpec *table = HostOptionTable(&count);
  // "+": stop at the first argument that is not an option (the command
  // takes none), as POSIX has it; ":" tells a missing value apart from an
  // unknown option.
  std::string shortOptions = "+:";
  std::vector<option> longOptions;
  for (int row = 0; row < count; ++row) {
    const OptionSpec &spec = table[row];
    // The null flag pointer makes getopt_long return the row's number instead of storing it.
    longOptions.push_back({spec.name, ArgumentOf(spec.argument), nullptr, OptionValue(spec, row)});
    if (spec.shortName)
      shortOptions +=
          std::string(1, spec.shortName) + (spec.argument == OptionArgument::kRequired   ? ":"
                                            : spec.argument == OptionArgument::kOptional ? "::"
                                                                                         : "");
  }
  // getopt_long finds the end of the table by this all-zero entry.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt_long may reorder the array it is given: it reads a copy.
  std::vector<char *> args(argv, argv + argc);
  args.push_back(nullptr);
  HostOptions o;
  std::vector<std::string> given;
  bool help = false, version = false;
  opterr = 0; // the messages are ours
  optind = 0; // a whole new scan, also for a second parse in one process
  for (;;) {
    // The argument this call reads (the same one through a short group).
    const int reading = std::max(optind, 1);
    // The index was saved beforehand because this call may move optind past the argument, and the
    // error message needs the one that was read.
    const int c = getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (c == -1)
      break;
    // These two results are taken as refusals before any row is looked up, so neither character
    // can serve as a short name.
    if (c == '?' || c == ':') {
      *error = RefusedOption(table, count, reading < argc ? args[reading] : "", optopt, c == ':');
      return ParseOutcome::kUsageError;
    }
    int row = 0;
    while (row < count && OptionValue(table[row], row) != c)
      ++row;
    // A missing value is passed on as an empty string, so a row with an optional value sees
    // "--log" and "--log=" alike.
    if (!table[row].apply(optarg ? optarg : "", &o, error))
      return ParseOutcome::kUsageError;
    const std::string name = table[row].name;
    // Help and version are only noted here, so a bad option later on the line is still reported.
    help = help || name == "help";
    version = version || name == "version";
    given.push_back("--" + name);
  }
  if (optind < argc) {
    *error = UnexpectedArgument(table, count, optind > 1 ? args[optind - 1] : "", args[optind]);
    return ParseOutcome::kUsageError;
  }
  // Help comes before version, and both before the combination rules, so a contradictory command
  // line can still ask for either.
  if (help)
    return ParseOutcome::kHelp;
  if (version)
    return ParseOutcome::kVersion;
  // The rules run after the whole line is read, so the order of the options does not matter to
  // them.
  if (!CheckCombination(o, given, error))
    return ParseOutcome::kUsageError;
  *options = o;
  return ParseOutcome::kRun;
}

// Layers the settings from weakest to strongest, then derives the plan from the merged result.
// Work happens in a local plan, so a failure leaves *plan untouched.
bool BuildRunPlan(const HostOptions &o, RunPlan *plan, std::string *error) {
  RunPlan p;
  if (!o.settingsFile.empty()) {
    if (!LoadSettingsFile(o.settingsFile.c_str(), true, &p.settings, error, &p.warnings))
      return false;
  } else {
    const char *env = std::getenv("QUINDEL_REGISTRY");
    // An empty QUINDEL_REGISTRY counts as unset.
    const char *path = env && *env ? env : "/etc/quindel/registry.reg";
    if (!LoadSettingsFile(path, false, &p.settings, error, &p.warnings))
      return false;
  }
  // These overwrite the file's values, and must precede the options below, which overwrite them in
  // turn.
  for (const auto &[id, value] : o.sets)
    p.settings.SetDword(id, value);

  uint32_t set = 0;
  if (o.source) {
    const uint32_t fromSoundCard = *o.source == CaptureSource::kSoundCard ? 1 : 0;
    // Only zero against nonzero counts: FromSoundCard=5 agrees with the sound card source, and is
    // then stored as 1.
    if (SetBy(o, kFromSoundCard, &set) && (set != 0) != (fromSoundCard != 0)) {
      *error = "--source and --set FromSoundCard contradict each other";
      return false;
    }
    p.settings.SetDword(kFromSoundCard, fromSoundCard);
  } else if (!p.settings.Dword(kFromSoundCard)) {
    // The host's own choice fills in only where neither the file nor --set gave a value.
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
    // Unlike the two switches above, this setting must be exactly 1, so even 2 contradicts --log.
    if (SetBy(o, kDumpAudioData, &set) && set != 1) {
      *error = "--log contradicts --set DumpAudioData=" + std::to_string(set);
      return false;
    }
    p.settings.SetDword(kDumpAudioData, 1);
  }

  // Read after all merging, so what follows judges the outcome, whichever layer it came from.
  p.soundCard = p.settings.Effective(kFromSoundCard) != 0;
  p.playPcm = p.settings.Effective(kPlayPcm) != 0;
  p.record = !o.preview;
  // A preview expects no log even when the settings file asks for one.
  p.logExpected = p.record && p.settings.Effective(kDumpAudioData) == 1;
  p.driverBufferBytes = p.settings.Effective(kAudioBufferSize);
  // The source may come from the settings file, so --card can be refused without any --source on
  // the command line.
  if (p.soundCard && o.card) {
    *error = "--card names the capture card's input; it needs --source card";
    return false;
  }
  if (!p.soundCard && o.device) {
    *error = "--device names the sound card's input; with --source card use --card";
    return false;
  }
  // Without an expected log the path stays empty. A log requested through the settings alone has
  // no path of its own and gets the default derived from the output.
  if (p.logExpected)
    p.logPath = o.logPath.empty() ? DefaultLogPath(o.output) : o.logPath;
  // Standard output is passed as an empty path, like an option that was not given. The log's label
  // follows how it was requested, so a message names something the user wrote.
  if (!CheckOutputPaths({{"-o", IsStandardOutput(o.output) ? "" : o.output},
                         {"--dump", o.dump},
                         {"--report", o.report},
                         {"--sync-csv", o.syncCsv},
                         {o.log ? "--log" : "the log (DumpAudioData)", p.logPath}},
                        error))
    return false;
  // An explicit delay of 0 passes with either source, since it equals the default.
  if (!p.soundCard && o.startDelayMs != 0) {
    *error = "--start-delay applies to --source soundcard only";
    return false;
  }
  *plan = p;
  return true;
}

/*
 * host_options.h - the command line of quindel-capture, and the plan of a
 * run that follows from it and from the settings it names.
 *
 * Parsing checks every value against what the library can honour, so that
 * a bad value is a usage error (exit code 2) that says what is allowed, and
 * never a capture that fails half-way. BuildRunPlan then reads the settings
 * file, merges it with the --set values and the options that stand for a
 * setting, and says what the run will do.
 *
 * Precedence of a setting, highest first: the option that stands for it
 * (--source for FromSoundCard, --log for DumpAudioData, --monitor and
 * --preview for PlayPCM); --set; the settings file (--settings, else the
 * file the library itself would read: $QUINDEL_REGISTRY, else
 * /etc/quindel/registry.reg); the host's own choice (FromSoundCard 1, and
 * PlayPCM 0 unless the run listens, so that a plain recording does not
 * hold the playback device); the library's default. An option and a --set
 * that contradict each other are a usage error.
 */
#ifndef QUINDEL_CAPTURE_HOST_OPTIONS_H
#define QUINDEL_CAPTURE_HOST_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_settings.h"

enum class CaptureSource { kSoundCard, kCard };
enum class EncoderChoice { kTwolame, kNull };

struct HostOptions {
  double seconds = 10;      // capture length; virtual seconds with --simulate
  int32_t bitRate = 128;    // kbit/s
  int32_t startDelayMs = 0; // StartParams.iStartDelay
  int32_t syncOffset = 0;   // StartParams.iSyncOffset
  int muxStream = 0;        // OpenParams.byMuxStream
  std::string output;       // -o: the multiplexer stream's file
  std::string dump;         // --dump: StartParams.pszDumpFile
  std::optional<CaptureSource> source;
  std::optional<std::string> device, card, playback;
  std::string settingsFile;
  std::vector<std::pair<int, uint32_t>> sets; // --set, in order
  bool monitor = false, preview = false;
  bool simulate = false;
  double granularityMs = 1.0, jitterMs = 0.0;
  uint64_t seed = 1;
  EncoderChoice encoder = EncoderChoice::kTwolame;
  std::optional<std::string> video;                       // --video: the source of the pictures
  uint32_t videoWidth = 352, videoHeight = 288, fps = 25; // --video-size, --fps
  uint32_t fpsDenominator = 1; // --fps: fps / fpsDenominator frames a second (1001 for 29.97)
  std::string syncCsv, report;
  bool log = false;    // --log[=PATH]
  std::string logPath; // its PATH, or empty
  bool json = false, quiet = false;
  bool listDevices = false; // --list-devices: list and exit
};

enum class ParseOutcome { kRun, kHelp, kVersion, kUsageError };

/* argv[1..argc-1]; on kUsageError *error holds the one-line message. */
ParseOutcome ParseHostOptions(int argc, char **argv, HostOptions *options, std::string *error);

/* The help text. */
std::string HostUsage(const char *program);

/* The MPEG-1 Layer II bit rates at 44100 Hz, "32 48 ... 384". */
const char *ValidBitRates();

struct RunPlan {
  SettingValues settings; // handed to the library
  bool soundCard = true;
  bool playPcm = false;
  bool record = true;
  bool logExpected = false;          // DumpAudioData 1 and a recording
  std::string logPath;               // where the log goes then (log_place.h)
  uint32_t driverBufferBytes = 0;    // AudioBufferSize
  std::vector<std::string> warnings; // lines of the settings file that were skipped
};

/* Reads the settings file and merges; false with a usage error. */
bool BuildRunPlan(const HostOptions &options, RunPlan *plan, std::string *error);

#endif

// The command line of quindel-capture: what each bad value is told, and
// how the settings of a run are merged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/settings.h"
#include "host_options.h"
#include "host_settings.h"
#include "platform/posix/registry_file.h"
#include "support/case_name.h"
#include "quindel.h"

namespace {

// What one parse gave, returned by value. The argument strings are gone by the time a test reads
// it, so the options and the message must own their text and not point into argv.
struct Parsed {
  ParseOutcome outcome;
  HostOptions options;
  std::string error;
};

// Runs the parser on a command line given without the program's name. The list is taken by value
// because it is extended here and because argv needs writable characters that last through the
// call.
Parsed Parse(std::vector<std::string> args) {
  // This has to come before the pointers are taken: inserting moves the strings, and a short
  // string keeps its text inside itself, so earlier pointers would dangle.
  args.insert(args.begin(), "quindel-capture");
  std::vector<char *> argv;
  // By reference, since a copy of each string would be gone at the end of its pass. Unlike main's
  // array, this one has no null pointer after the last argument; the count passed below is its
  // only bound.
  for (std::string &a : args)
    argv.push_back(a.data());
  Parsed p;
  p.outcome = ParseHostOptions(static_cast<int>(argv.size()), argv.data(), &p.options, &p.error);
  return p;
}

struct UsageCase {
  std::vector<std::string> args;
  const char *says; // a part of the message
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UsageCase. Without it a row would be printed as raw bytes instead of its command line.
void PrintTo(const UsageCase &c, std::ostream *os) {
  for (const std::string &a : c.args)
    *os << a << ' ';
}

class UsageError : public testing::TestWithParam<UsageCase> {};

// The refusal is asserted first, as the message matters only then. The text is searched for, not
// compared, so the wording around it may change, but a line feed anywhere fails the row, even one
// at the end.
TEST_P(UsageError, SaysWhatIsAllowed) {
  const Parsed p = Parse(GetParam().args);
  ASSERT_EQ(p.outcome, ParseOutcome::kUsageError);
  EXPECT_NE(p.error.find(GetParam().says), std::string::npos) << p.error;
  EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line: " << p.error;
}

// A row holds a command line and a part of the one-line answer. Some rows depend on how names are
// completed: "--out" can only be --output, so the complaint is the missing value, while "--se"
// begins four options and is refused with their list. In "-qx" the q is accepted and the x is
// named. "--log run.txt" leaves run.txt as a stray argument, and the message shows the form with
// "=" that would take it.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageError,
    testing::Values(
        UsageCase{{"--bitrate", "100"}, "32 48 56 64 80 96 112 128 160 192 224 256 320 384"},
        UsageCase{{"--bitrate", "100k"}, "32 48 56"},
        UsageCase{{"--bitrate", "128kk"}, "(\"128\" or \"128k\")"},
        UsageCase{{"--seconds", "0"}, "above 0"}, UsageCase{{"--seconds", "-5"}, "above 0"},
        UsageCase{{"--seconds", "nan"}, "above 0"},
        UsageCase{{"--seconds"}, "--seconds needs a value"},
        UsageCase{{"--source", "usb"}, "soundcard and card"},
        UsageCase{{"--start-delay", "9999999"}, "-600000 to 600000"},
        UsageCase{{"--sync-offset", "3000000000"}, "signed 32-bit"},
        UsageCase{{"--stream", "256"}, "0 to 255"},
        UsageCase{{"--set", "Volume=3"},
                  "AudioBufferCount, AudioBufferSize, DumpAudioData, "
                  "FromSoundCard, MinAudioSpeed, SoundSleep, AdjustAudio, "
                  "PlayPCM, PlayPCMMethod"},
        UsageCase{{"--set", "AudioBufferCount=61"}, "AudioBufferCount takes 1 to 60"},
        UsageCase{{"--set", "AudioBufferSize=4095"}, "4096 to"},
        UsageCase{{"--set", "PlayPCM=2"}, "PlayPCM takes 0 or 1"},
        UsageCase{{"--set", "SoundSleep"}, "SoundSleep takes"},
        UsageCase{{"--device", "jack"}, "alsa[:NAME], pulse[:SOURCE], tone[:HZ][,ppm=P]"},
        UsageCase{{"--device", "pulse:"}, "alsa[:NAME], pulse[:SOURCE], tone[:HZ][,ppm=P]"},
        UsageCase{{"--device", "tone:440,ppm=200000"}, "|P| <= 100000"},
        UsageCase{{"--card", "tone,drift=4"}, "'drift=4' is not a card item"},
        UsageCase{{"--playback", "speaker"}, "alsa[:NAME], null and wav:PATH"},
        UsageCase{{"--encoder", "lame"}, "twolame (the default) and null"},
        UsageCase{{"--encoder", "null"}, "--encoder null needs --simulate"},
        UsageCase{{"--jitter", "5"}, "--jitter needs --simulate"},
        UsageCase{{"--simulate", "--device", "alsa:hw:0"}, "synthetic devices only"},
        UsageCase{{"--simulate", "--device", "wav:/tmp/a.wav"}, "synthetic devices only"},
        UsageCase{{"--simulate", "--playback", "alsa"}, "--playback null or wav:PATH"},
        UsageCase{{"--simulate", "--granularity", "0"}, "above 0"},
        UsageCase{{"--log", "--preview"}, "not written in --preview"},
        UsageCase{{"--verbose"}, "unknown option --verbose"},
        UsageCase{{"out.mp2"}, "unexpected argument out.mp2"},
        UsageCase{{"--json=yes"}, "--json takes no value"},
        // Video: a source, a size and a rate that the container can take.
        UsageCase{{"--video", "webcam", "-o", "a.mkv"}, "testsrc, clap[:every=S]"},
        UsageCase{{"--video", "clap:every=0", "-o", "a.mkv"}, "0.1 <= S <= 3600"},
        UsageCase{{"--video-size", "351x288", "-o", "a.mkv"}, "each an even number from 16"},
        UsageCase{{"--fps", "0", "-o", "a.mkv"}, "1 to 60 frames a second"},
        UsageCase{{"--video", "testsrc", "-o", "a.mp2"}, "-o naming a container"},
        UsageCase{{"--video", "testsrc", "--fps", "29", "-o", "a.ts"}, "24, 25, 30, 50 or 60"},
        UsageCase{{"--video", "testsrc"}, "-o naming a container"},
        UsageCase{{"--video", "testsrc", "--fps", "25.5", "-o", "a.mkv"},
                  "1 to 60 frames a second, or 23.976, 29.97 or 59.94"},
        UsageCase{{"--video", "testsrc", "--fps", "29.970", "-o", "a.mpg"}, "or 23.976, 29.97"},
        // Names the command cannot write, and the ones it can.
        UsageCase{{"-o", "take.avi"},
                  "FILE.mpg (MPEG-2 program stream), FILE.ts (transport stream), FILE.mkv "
                  "(Matroska), FILE.mp4 (MP4), or the plain Layer II stream as FILE.mp2, "
                  "FILE.mpa or a name without an extension"},
        UsageCase{{"-o", "dir.mkv/take.wav"}, "-o dir.mkv/take.wav: the command writes"},
        UsageCase{{"--simulate", "--video", "v4l2", "-o", "a.ts"}, "--video testsrc or clap"},
        UsageCase{{"--device", "clap:every=5,ppm=x"}, "clap[:every=S][,ppm=P][,latency=MS]"},
        UsageCase{{"--device", "clap,latency=20000"}, "0 <= MS <= 10000"},
        // As getopt_long reads them.
        UsageCase{{"-x"}, "unknown option -x"}, UsageCase{{"-qx"}, "unknown option -x"},
        UsageCase{{"-qo"}, "-o needs a value"}, UsageCase{{"--out"}, "--output needs a value"},
        UsageCase{{"--se", "5"}, "option --se is ambiguous: --seconds, --settings, --set, --seed"},
        UsageCase{{"--bogus=1"}, "unknown option --bogus (see --help)"},
        UsageCase{{"--", "--seconds", "5"}, "unexpected argument --seconds"},
        UsageCase{{"--log", "run.txt"}, "write --log=run.txt to give --log a value"},
        UsageCase{{"-q", "--seconds=0"}, "--seconds 0: the length is a number of seconds above 0"}),
    PrintedCaseName());

/* A bit rate as ffmpeg and sox users write it: kbit/s with or without a
 * "k", or bit/s. */
TEST(Options, BitRatesTakeAK) {
  // The suffix counts in either case, and a large plain number is read as bit/s: 384000 / 1000 =
  // 384.
  for (const auto &[text, rate] : std::vector<std::pair<std::string, int32_t>>{
           {"128", 128}, {"128k", 128}, {"192K", 192}, {"32k", 32}, {"384000", 384}}) {
    const Parsed p = Parse({"--bitrate", text});
    ASSERT_EQ(p.outcome, ParseOutcome::kRun) << text << ": " << p.error;
    EXPECT_EQ(p.options.bitRate, rate) << text;
  }
  // Refused for different reasons: no digits, a blank before the suffix, a sign, 128500 bit/s
  // being 128.5 kbit/s and so not in the list of rates, and 1 kbit/s lying below the lowest rate,
  // 32.
  for (const char *text : {"k", "128 k", "-128k", "128500", "1k"})
    EXPECT_EQ(Parse({"--bitrate", text}).outcome, ParseOutcome::kUsageError) << text;
}

// Mixes "--name=value" with "--name value" and gives negative numbers as separate words, so -100
// and -7 must be taken as values and not as options. --jitter and --encoder null pass only because
// --simulate is there too; the table of usage errors has both without it.
TEST(Options, TakeEveryValueTheLibraryHonours) {
  const Parsed p = Parse({"--seconds=2.5",
                          "--bitrate",
                          "384",
                          "--start-delay",
                          "-100",
                          "--sync-offset",
                          "-7",
                          "-o",
                          "a.mp2",
                          "--dump",
                          "b.mp2",
                          "--simulate",
                          "--device",
                          "tone:1000,ppm=500",
                          "--granularity",
                          "15.625",
                          "--jitter",
                          "3",
                          "--seed",
                          "42",
                          "--encoder",
                          "null",
                          "--set",
                          "adjustaudio=0",
                          "--monitor",
                          "--json",
                          "-q"});
  ASSERT_EQ(p.outcome, ParseOutcome::kRun) << p.error;
  const HostOptions &o = p.options;
  // 2.5, and 15.625 below, are exact in binary, so they can be compared without a tolerance.
  EXPECT_EQ(o.seconds, 2.5);
  EXPECT_EQ(o.bitRate, 384);
  EXPECT_EQ(o.startDelayMs, -100);
  EXPECT_EQ(o.syncOffset, -7);
  EXPECT_EQ(o.output, "a.mp2");
  EXPECT_EQ(o.dump, "b.mp2");
  // With value_or a device that was not set fails the comparison, where reading an empty optional
  // would be undefined.
  EXPECT_EQ(o.device.value_or(""), "tone:1000,ppm=500");
  EXPECT_EQ(o.granularityMs, 15.625);
  EXPECT_EQ(o.seed, 42u);
  EXPECT_EQ(o.encoder, EncoderChoice::kNull);
  ASSERT_EQ(o.sets.size(), 1u);
  // The name was given as "adjustaudio": it is matched without regard to case and kept as the
  // setting's index, paired with its value.
  EXPECT_EQ(o.sets[0], std::make_pair(static_cast<int>(kAdjustAudio), 0u));
  EXPECT_TRUE(o.monitor && o.json && o.quiet && o.simulate);
}

// The extension counts in either case, so av.MKV is a container and the video options are allowed.
// The clapperboard texts are kept as written, with their items still in them, after the parser has
// checked them.
TEST(Options, TakeTheVideoAndTheClapperboard) {
  const Parsed p = Parse({"--simulate", "--device", "clap:every=5,ppm=-300,latency=1200", "--video",
                          "clap:every=5", "--video-size", "64x48", "--fps", "30", "-o", "av.MKV"});
  ASSERT_EQ(p.outcome, ParseOutcome::kRun) << p.error;
  EXPECT_EQ(p.options.device.value_or(""), "clap:every=5,ppm=-300,latency=1200");
  EXPECT_EQ(p.options.video.value_or(""), "clap:every=5");
  EXPECT_EQ(p.options.videoWidth, 64u);
  EXPECT_EQ(p.options.videoHeight, 48u);
  EXPECT_EQ(p.options.fps, 30u);
}

// The extension is looked for in the last part of the path only: the ".v2" of dir.v2/plain belongs
// to a folder, so the name has no extension and means the plain stream. A rate of 29 is taken for
// .mp4, though the usage table has it refused for .ts.
TEST(Options, TakeTheNamesAndRatesTheCommandWrites) {
  struct Case {
    std::vector<std::string> args;
    // The rate is fps / denominator: 29.97 becomes 30000/1001 = 29.97003, and whole rates keep a
    // denominator of 1. Rows without --fps expect the default, 25/1.
    uint32_t fps, denominator;
  } cases[] = {
      {{"-o", "a.mp4"}, 25, 1},
      {{"-o", "b.MPA"}, 25, 1},
      {{"-o", "no-extension"}, 25, 1},
      {{"-o", "/dev/null"}, 25, 1},
      {{"-o", "dir.v2/plain"}, 25, 1},
      {{"--video", "testsrc", "--fps", "29.97", "-o", "a.mpg"}, 30000, 1001},
      {{"--video", "testsrc", "--fps", "59.94", "-o", "a.ts"}, 60000, 1001},
      {{"--video", "testsrc", "--fps", "23.976", "-o", "a.mpg"}, 24000, 1001},
      {{"--video", "testsrc", "--fps", "60", "-o", "a.mp4"}, 60, 1},
      {{"--video", "testsrc", "--fps", "29", "-o", "a.mp4"}, 29, 1},
  };
  for (const Case &c : cases) {
    const Parsed p = Parse(c.args);
    // The last argument of each row is its output name, which tells the rows apart in a failure; a
    // new row should end with it too.
    ASSERT_EQ(p.outcome, ParseOutcome::kRun) << c.args[c.args.size() - 1] << ": " << p.error;
    EXPECT_EQ(p.options.fps, c.fps) << c.args[c.args.size() - 1];
    EXPECT_EQ(p.options.fpsDenominator, c.denominator) << c.args[c.args.size() - 1];
  }
}

// Covers short options joined together, a value attached to its option, and long names cut short.
// "--sec" is enough for --seconds, while "--se" would be ambiguous. A lone "--" with nothing after
// it is no error.
TEST(Options, ParseAsGnuToolsDo) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
    bool quiet;
    // Rows that give no length expect the default of 10 seconds.
    double seconds;
  } cases[] = {
      {{"-qo", "a.mp2"}, "a.mp2", true, 10},
      {{"-oa.mp2", "-q"}, "a.mp2", true, 10},
      {{"--output=a.mp2", "--sec", "5"}, "a.mp2", false, 5},
      {{"--outp", "a.mp2", "--seconds=2", "--qu"}, "a.mp2", true, 2},
      {{"-o", "-q"}, "-q", false, 10}, // a required value is taken as it is
      {{
           "-q",
           "--",
       },
       "",
       true,
       10},
  };
  for (const Case &c : cases) {
    const Parsed p = Parse(c.args);
    ASSERT_EQ(p.outcome, ParseOutcome::kRun) << p.error;
    EXPECT_EQ(p.options.output, c.output);
    EXPECT_EQ(p.options.quiet, c.quiet);
    EXPECT_EQ(p.options.seconds, c.seconds);
  }
  // An exact name wins over the longer ones it begins (--set, --settings).
  const Parsed set = Parse({"--set", "SoundSleep=5"});
  ASSERT_EQ(set.outcome, ParseOutcome::kRun) << set.error;
  // One entry shows that the argument was taken as a setting and not as the path of a settings
  // file.
  EXPECT_EQ(set.options.sets.size(), 1u);
  // --log takes its path only with "=".
  EXPECT_TRUE(Parse({"--log"}).options.log);
  // Without "=" the log is still switched on, as the line above checks, and its path stays empty.
  EXPECT_EQ(Parse({"--log"}).options.logPath, "");
  EXPECT_EQ(Parse({"--log=/tmp/run.txt"}).options.logPath, "/tmp/run.txt");
}

// GNU getopt_long by default moves operands behind the options within the caller's array. The
// command line here joins short options and has an operand after "--", and the order has to hold
// even though the parse ends in an error.
TEST(Options, TheCallersArgumentsStayInTheirOrder) {
  std::vector<std::string> args = {"quindel-capture", "-qo", "a.mp2", "--", "x"};
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  // Copies the pointers, not the text: the comparison at the end notices entries that were swapped
  // or replaced, but not characters changed in place.
  const std::vector<char *> before = argv;
  HostOptions o;
  std::string error;
  EXPECT_EQ(ParseHostOptions(static_cast<int>(argv.size()), argv.data(), &o, &error),
            ParseOutcome::kUsageError);
  EXPECT_EQ(argv, before); // the simulation build is run with the same array
}

TEST(Options, HelpAndVersionWinOverEverythingElse) {
  // "--bitrate 128" alone would be a run, so it is the later --help that decides the outcome.
  EXPECT_EQ(Parse({"--bitrate", "128", "--help"}).outcome, ParseOutcome::kHelp);
  EXPECT_EQ(Parse({"--version"}).outcome, ParseOutcome::kVersion);
  EXPECT_NE(HostUsage("quindel-capture").find("--simulate"), std::string::npos);
}

// A scratch settings file and a clean environment for the plan.
class RunPlanTest : public testing::Test {
protected:
  void SetUp() override {
    // ctest runs each test in a process of its own, side by side.
    path_ = testing::TempDir() + "host_plan_test_" + std::to_string(getpid()) + ".reg";
    // Keeps the settings of the machine out of the plans: the library's own file is looked for at
    // a path that does not exist. A test that wants such a file points the variable at path_
    // instead.
    setenv("QUINDEL_REGISTRY", "/nonexistent/registry.reg", 1);
  }
  // Also runs after a failed assertion. Removing a file that the test never wrote just fails, and
  // the result is ignored.
  void TearDown() override {
    std::remove(path_.c_str());
    unsetenv("QUINDEL_REGISTRY");
  }
  void WriteSettings(const std::string &values) {
    FILE *f = std::fopen(path_.c_str(), "w");
    std::fprintf(f,
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\" QUINDEL_DEFAULT_SETTINGS_KEY "]\n%s",
                 values.c_str());
    std::fclose(f);
  }
  // Parses and merges in one step. With an error pointer a refused plan is an expected result: the
  // message goes there, or an empty string on success. Without one a refusal fails the test. In
  // both cases the command line itself has to parse.
  RunPlan Plan(std::vector<std::string> args, std::string *error = nullptr) {
    Parsed p = Parse(args);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(p.outcome, ParseOutcome::kRun) << p.error;
    RunPlan plan;
    std::string message;
    const bool ok = BuildRunPlan(p.options, &plan, &message);
    if (error)
      *error = ok ? "" : message;
    else
      EXPECT_TRUE(ok) << message;
    return plan;
  }
  std::string path_;
};

TEST_F(RunPlanTest, APlainRunRecordsFromTheSoundCardWithoutTheMonitor) {
  const RunPlan plan = Plan({});
  EXPECT_TRUE(plan.soundCard);
  EXPECT_TRUE(plan.record);
  EXPECT_FALSE(plan.playPcm);
  EXPECT_FALSE(plan.logExpected);
  EXPECT_EQ(plan.settings.Dword(kFromSoundCard), 1u);
  EXPECT_EQ(plan.settings.Dword(kPlayPcm), 0u);
  EXPECT_FALSE(plan.settings.Dword(kAdjustAudio)); // left to the library
}

// The file says FromSoundCard=0, a buffer of 0x4800 = 18432 bytes, SoundSleep=5 and PlayPCM=1. In
// the first plan --set changes only the sleep, from 5 to 20, and the rest comes through from the
// file. In the second, --source turns the file's 0 for FromSoundCard into the sound card.
TEST_F(RunPlanTest, OptionsBeatSetWhichBeatsTheFile) {
  WriteSettings("\"FromSoundCard\"=dword:00000000\n\"AudioBufferSize\"=dword:00004800\n"
                "\"SoundSleep\"=dword:00000005\n\"PlayPCM\"=dword:00000001\n");
  RunPlan plan = Plan({"--settings", path_, "--set", "SoundSleep=20"});
  EXPECT_FALSE(plan.soundCard);
  EXPECT_EQ(plan.driverBufferBytes, 0x4800u);
  EXPECT_EQ(plan.settings.Dword(kSoundSleep), 20u);
  EXPECT_TRUE(plan.playPcm); // the file's choice stands without an option
  plan = Plan({"--settings", path_, "--source", "soundcard", "--log"});
  EXPECT_TRUE(plan.soundCard);
  EXPECT_TRUE(plan.logExpected);
}

TEST_F(RunPlanTest, TheLibrarysOwnFileIsTheBaseWithoutSettings) {
  WriteSettings("\"AdjustAudio\"=dword:00000000\n");
  // Replaces the missing path from SetUp, so this file is found without --settings; TearDown
  // clears the variable again.
  setenv("QUINDEL_REGISTRY", path_.c_str(), 1);
  EXPECT_EQ(Plan({}).settings.Dword(kAdjustAudio), 0u);
}

// Each of these lines parses, as Plan expects, and is refused only once options and settings are
// merged. A setting counts like an option here: --set FromSoundCard=0 chooses the card, which
// leaves --device without a use.
TEST_F(RunPlanTest, ContradictionsAndMisplacedOptionsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char *says;
  } cases[] = {
      {{"--source", "card", "--set", "FromSoundCard=1"}, "contradict"},
      {{"--preview", "--set", "PlayPCM=0"}, "contradicts --set PlayPCM=0"},
      {{"--log", "--set", "DumpAudioData=0"}, "--log contradicts"},
      {{"--source", "card", "--start-delay", "500"}, "--start-delay applies to"},
      {{"--card", "tone"}, "--card names the capture card's input"},
      {{"--set", "FromSoundCard=0", "--device", "tone"}, "--device names the sound card"},
      {{"--settings", "/nonexistent/x.reg"}, "cannot read the settings file"},
      {{"-o", "a.mp2", "--dump", "a.mp2"}, "name the same file"},
  };
  for (const Case &c : cases) {
    std::string error;
    Plan(c.args, &error);
    // A row that was wrongly accepted leaves the error empty, so its text is not found and the row
    // fails.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// Every output path is checked before anything is created, and no two
// may name the same file, whatever path names it.
TEST_F(RunPlanTest, OutputPathsAreCheckedBeforeTheCapture) {
  const std::string dir = testing::TempDir() + "host_paths_" + std::to_string(getpid());
  // Clears what an earlier process with the same id may have left. pic.svg is made a folder on
  // purpose: its name looks like a report's, so only a look at the file system can refuse it.
  ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir + "/sub " + dir + "/pic.svg").c_str()),
            0);
  const std::string existing = dir + "/old.mp2";
  // The file has to exist, both to be linked to and to stand where a folder is expected in
  // old.mp2/a.mp2.
  FILE *f = std::fopen(existing.c_str(), "w");
  std::fclose(f);
  // A hard link has a path of its own, so no resolving of paths shows that it is the same file;
  // its identity in the file system does. The symbolic link below is found by following it.
  ASSERT_EQ(link(existing.c_str(), (dir + "/hard.mp2").c_str()), 0);
  ASSERT_EQ(symlink(existing.c_str(), (dir + "/soft.mp2").c_str()), 0);
  // In the rows with "sub/../" and "./" the file a.mp2 does not exist yet, so the two names have
  // to be matched through their folder. The last row is accepted although both of its outputs
  // exist already.
  struct Case {
    std::vector<std::string> args;
    const char *says; // empty: accepted
  } cases[] = {
      {{"-o", dir + "/missing/a.mp2"}, "the folder "},
      {{"--dump", existing + "/a.mp2"}, "old.mp2 is not a folder"},
      {{"--report", dir + "/pic.svg"}, "is a folder"},
      {{"--sync-csv", dir + "/sub/"}, "is a folder"},
      {{"-o", dir + "/a.mp2", "--dump", dir + "/sub/../a.mp2"}, "name the same file"},
      {{"-o", existing, "--dump", dir + "/hard.mp2"}, "name the same file"},
      {{"--dump", dir + "/soft.mp2", "-o", existing}, "name the same file"},
      {{"-o", dir + "/a.mp2", "--sync-csv", dir + "/./a.mp2"}, "name the same file"},
      {{"-o", dir + "/a.mp2", "--dump", dir + "/b.mp2", "--report", dir + "/r.svg"}, ""},
      {{"-o", "/dev/null", "--dump", existing}, ""},
  };
  for (const Case &c : cases) {
    std::string error;
    Plan(c.args, &error);
    // The accepted rows need a check of their own, since an empty text is found in every string
    // and the search would pass whatever the error said.
    if (*c.says)
      EXPECT_NE(error.find(c.says), std::string::npos) << c.args[1] << ": " << error;
    else
      EXPECT_EQ(error, "") << c.args[1];
  }
  // Nothing was created by the checks.
  EXPECT_NE(access((dir + "/a.mp2").c_str(), F_OK), 0);
  // TearDown removes only the settings file, so the folder has to go here.
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// A value in a settings file that the library would not honour is refused
// as --set refuses it, naming the value and the range.
TEST_F(RunPlanTest, SettingsFileValuesOutOfRangeAreUsageErrors) {
  // The messages give the number in decimal and the setting's proper name, whatever the file's
  // spelling: dword:005b8d80 is told as 6000000, and "audiobuffersize" as AudioBufferSize. The
  // string "1" is 2 bytes long because its closing null counts.
  struct Case {
    const char *line;
    const char *says;
  } cases[] = {
      {"\"SoundSleep\"=dword:fc579c00", "SoundSleep=4233600000: SoundSleep takes 0 to 2000"},
      // the library's bound of its sleep: one more is refused
      {"\"SoundSleep\"=dword:000007d1", "SoundSleep=2001: SoundSleep takes 0 to 2000"},
      {"\"AudioBufferCount\"=dword:005b8d80",
       "AudioBufferCount=6000000: AudioBufferCount takes 1 to 60"},
      {"\"audiobuffersize\"=dword:00000800", "AudioBufferSize=2048: AudioBufferSize takes 4096 to"},
      {"\"PlayPCM\"=dword:00000002", "PlayPCM=2: PlayPCM takes 0 or 1"},
      {"\"AdjustAudio\"=\"1\"", "AdjustAudio is 2 bytes long; the library reads a dword"},
      {"\"FromSoundCard\"=hex:01,00", "FromSoundCard is 2 bytes long"},
  };
  // Each line is tried twice, first as the file named by --settings, whose path the message must
  // give, then as the library's own file.
  for (const Case &c : cases) {
    WriteSettings(std::string(c.line) + "\n");
    std::string error;
    Plan({"--settings", path_}, &error);
    EXPECT_NE(error.find("the settings file " + path_ + ": " + c.says), std::string::npos)
        << c.line << ": " << error;
    // The library's own file is held to the same.
    setenv("QUINDEL_REGISTRY", path_.c_str(), 1);
    Plan({}, &error);
    EXPECT_NE(error.find(c.says), std::string::npos) << c.line << ": " << error;
    // Back to the missing file, or the next row's --settings run would find the same values in the
    // library's own file as well, and the two sources could not be told apart.
    setenv("QUINDEL_REGISTRY", "/nonexistent/registry.reg", 1);
  }
  // The limit itself passes: 0x7d0 is 2000, one below the 0x7d1 refused above. The speed fffffffe
  // is -2 as a signed number and is accepted.
  WriteSettings("\"MinAudioSpeed\"=dword:fffffffe\n\"SoundSleep\"=dword:000007d0\n");
  EXPECT_EQ(Plan({"--settings", path_}).settings.Dword(kSoundSleep),
            static_cast<uint32_t>(QUINDEL_MAX_SOUND_SLEEP_MS));
}

TEST_F(RunPlanTest, SkippedLinesOfTheSettingsFileAreWarnedAbout) {
  WriteSettings("\"SoundSleep\"=dword:5x\n"
                "SoundSleep=5\n"
                "\"AdjustAudio\"=dword:00000000\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"
                "\"Broken\"=hex:zz\n");
  const RunPlan plan = Plan({"--settings", path_});
  // Two and not three: the broken line under the other key is outside the settings and is not
  // reported. Asserted, because the lines below index the list.
  ASSERT_EQ(plan.warnings.size(), 2u);
  EXPECT_NE(plan.warnings[0].find(path_ + ", line 4, is skipped"), std::string::npos)
      << plan.warnings[0];
  EXPECT_NE(plan.warnings[0].find("\"SoundSleep\"=dword:5x"), std::string::npos);
  EXPECT_NE(plan.warnings[1].find("line 5, is skipped"), std::string::npos) << plan.warnings[1];
  EXPECT_EQ(plan.settings.Dword(kAdjustAudio), 0u); // the rest is read
  // Neither skipped line leaves its 5 behind.
  EXPECT_FALSE(plan.settings.Dword(kSoundSleep));
}

TEST_F(RunPlanTest, NamesTheLibraryDoesNotKnowAreWarnedAboutInOneLine) {
  WriteSettings("\"SoundSlep\"=dword:00000005\n"
                "\"soundsleep\"=dword:00000007\n"); // names match without regard to case
  const RunPlan plan = Plan({"--settings", path_});
  ASSERT_EQ(plan.warnings.size(), 1u);
  EXPECT_NE(plan.warnings[0].find("\"SoundSlep\" is no setting the library knows"),
            std::string::npos)
      << plan.warnings[0];
  // Two neighbours from the list of known names, in the order in which --set prints them, show
  // that the warning carries the list.
  EXPECT_NE(plan.warnings[0].find("SoundSleep, AdjustAudio"), std::string::npos);
  EXPECT_EQ(plan.warnings[0].find('\n'), std::string::npos);
  EXPECT_EQ(plan.settings.Dword(kSoundSleep), 7u);
}

TEST_F(RunPlanTest, AFileWithoutTheSettingsKeyIsRefused) {
  // Written by hand, as WriteSettings would put the key in.
  FILE *f = std::fopen(path_.c_str(), "w");
  std::fputs("just text\n", f);
  std::fclose(f);
  std::string error;
  Plan({"--settings", path_}, &error);
  EXPECT_NE(error.find("holds no key"), std::string::npos) << error;
}

// Writes settings out as a script and reads them with the registry parser, so the two must agree
// on names, types and bytes. Only the three values set here may come back, and the checks by index
// rely on their order.
TEST(SettingsScript, ReadsBackAsTheLibraryReadsIt) {
  SettingValues v;
  v.SetDword(kAudioBufferCount, 7);
  v.SetDword(kMinAudioSpeed, static_cast<uint32_t>(-2));
  // Set directly, with type 3 and five bytes, since SetDword could not make a value of this shape.
  // Type and length have to survive the round trip.
  v.values[kSoundSleep] = {true, 3, {1, 2, 3, 4, 5}}; // kept as given: hex(3)
  std::vector<plat::RegValue> read;
  ASSERT_TRUE(plat::ParseRegistryScript(SettingsScript(v), kSettingsKeyPath, &read));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].name, "AudioBufferCount");
  EXPECT_EQ(read[0].data, (std::vector<uint8_t>{7, 0, 0, 0}));
  // A dword is stored with its lowest byte first: -2 is 0xFFFFFFFE, so FE comes first.
  EXPECT_EQ(read[1].data, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(read[2].type, 3u);
  EXPECT_EQ(read[2].data.size(), 5u);
}

} // namespace

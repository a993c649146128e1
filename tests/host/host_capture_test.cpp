// Whole captures through the quindel-capture command: what its JSON
// summary says, what the multiplexer stream and the dump file hold when
// decoded, and what its report and CSV show, must agree; Ctrl-C and a
// failing output end a capture as a user expects.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host_test_support.h"

namespace {

constexpr int64_t kFrameSamples = 1152;
constexpr size_t kSilentFrameBytes = 418; // at 128 kbit/s

class HostCapture : public testing::Test {
protected:
  void SetUp() override {
    dir_ = ScratchDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char *name) const { return dir_ + "/" + name; }
  static double Number(const std::string &json, const char *key) {
    const std::optional<double> v = JsonNumber(json, key);
    EXPECT_TRUE(v.has_value()) << key << " in " << json;
    return v.value_or(NAN);
  }
  std::string dir_;
};

/* Zero crossings per second of one channel over [from, from + count). */
double CrossingsPerSecond(const std::vector<int16_t> &s, size_t from, size_t count) {
  int crossings = 0;
  for (size_t i = from + 1; i < from + count; ++i)
    if ((s[2 * (i - 1)] < 0) != (s[2 * i] < 0))
      ++crossings;
  return crossings / (count / 44100.0);
}

TEST_F(HostCapture, SimulatedSummaryStreamAndReportAgree) {
  const CommandResult r = RunCommand(
      {QUINDEL_CAPTURE, "--simulate", "--device", "tone:1000,ppm=2000", "--seconds", "60",
       "--start-delay", "500", "-o", Path("stream.mp2"), "--dump", Path("dump.mp2"), "--report",
       Path("report.svg"), "--sync-csv", Path("sync.csv"), "--json", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string &json = r.out;
  const double encoded = Number(json, "frames_encoded");
  const double silent = Number(json, "frames_silent");
  const double startup = Number(json, "frames_startup");
  EXPECT_EQ(Number(json, "status"), 0);
  EXPECT_EQ(Number(json, "seconds"), 60);
  // 500 ms of start-up delay: the library's zero frame and 19 silent frames.
  EXPECT_EQ(startup, 20);
  EXPECT_EQ(silent, 19);
  EXPECT_NEAR(encoded, 60 / (1152 / 44100.0), 25);

  // The stream holds every frame the summary counts; the dump the encoded
  // ones alone; they differ by the silent frames.
  const Mp2Audio stream = DecodeMp2(Path("stream.mp2"));
  const Mp2Audio dump = DecodeMp2(Path("dump.mp2"));
  ASSERT_TRUE(stream.ok && dump.ok);
  EXPECT_EQ(stream.frames, encoded + silent);
  EXPECT_EQ(dump.frames, encoded);
  // The audio the stream holds, beside the length asked for.
  EXPECT_EQ(Number(json, "stream_sample_frames"), stream.frames * kFrameSamples);
  EXPECT_NEAR(Number(json, "stream_seconds"), stream.frames * kFrameSamples / 44100.0, 0.001);
  EXPECT_EQ(Number(json, "seconds_requested"), 60);
  // The source and its device apart; every file by its role.
  EXPECT_NE(json.find("\"source\":\"soundcard\",\"device\":\"tone:1000,ppm=2000\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"outputs\":{\"stream\":\"" + Path("stream.mp2") + "\",\"dump\":\"" +
                      Path("dump.mp2") + "\",\"report\":\"" + Path("report.svg") +
                      "\",\"sync_csv\":\"" + Path("sync.csv") + "\",\"log\":null}"),
            std::string::npos)
      << json;
  EXPECT_EQ(std::filesystem::file_size(Path("stream.mp2")),
            std::filesystem::file_size(Path("dump.mp2")) + kSilentFrameBytes * silent);
  ASSERT_EQ(stream.channels, 2);
  // The start-up run is silence, then comes the tone (its clock 2000 ppm
  // fast, less the dropped sample frames).
  const size_t quiet = static_cast<size_t>(startup) * kFrameSamples;
  int loudest = 0;
  for (size_t i = 0; i < quiet * 2; ++i)
    loudest = std::max(loudest, std::abs(static_cast<int>(stream.samples[i])));
  EXPECT_EQ(loudest, 0);
  EXPECT_NEAR(CrossingsPerSecond(stream.samples, quiet + 44100, 44100 * 10), 2000, 20);

  // The drift: 2000 ppm fast is about 5300 sample frames too many a minute,
  // which the library dropped.
  const double dropped = Number(json, "samples_dropped");
  EXPECT_EQ(Number(json, "samples_inserted"), 0);
  EXPECT_GT(dropped, 3000);
  EXPECT_LT(dropped, 6000);

  // The CSV series: its last point is the final error, its largest the
  // largest; the audio it counts is the stream's frames after the start-up
  // and the part of the next frame that the framer held, less what the stop
  // handed on (the recorded part of the buffer being filled: at most the 20
  // frames of a buffer), which makes no point.
  const auto rows = ReadCsv(Path("sync.csv"));
  ASSERT_GT(rows.size(), 100u);
  double largest = 0;
  for (const auto &row : rows) {
    ASSERT_EQ(row.size(), 6u);
    const double e = std::stod(row[2]);
    if (std::fabs(e) > std::fabs(largest))
      largest = e;
  }
  EXPECT_NEAR(std::stod(rows.back()[2]), Number(json, "sync_error_ms_final"), 0.001);
  EXPECT_NEAR(largest, Number(json, "sync_error_ms_max"), 0.001);
  // The meter counts the part of a frame the framer held after the buffer
  // too (under 1152 sample frames, 26.1 ms).
  EXPECT_LT(std::fabs(largest), 60 + kFrameSamples / 44.1);
  EXPECT_GE(std::stoll(rows.back()[1]), (stream.frames - startup - 20) * kFrameSamples);
  EXPECT_LT(std::stoll(rows.back()[1]), (stream.frames - startup + 1) * kFrameSamples);
  // Dropping goes on for the chunks after the last frame boundary.
  EXPECT_LE(std::stod(rows.back()[4]), dropped);
  EXPECT_GE(std::stod(rows.back()[4]), dropped - 24);

  // The report shows the same figures.
  const std::string svg = ReadFile(Path("report.svg"));
  char figures[128];
  std::snprintf(figures, sizeof figures, "sync error %+.1f ms at the end, largest %+.1f ms; %.0f",
                Number(json, "sync_error_ms_final"), Number(json, "sync_error_ms_max"),
                encoded + silent);
  EXPECT_NE(svg.find(figures), std::string::npos) << figures;
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  EXPECT_NE(svg.find("the controller's bound, \u00b1"), std::string::npos);
  EXPECT_NE(svg.find("one correction cycle"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST_F(HostCapture, SimulatedCaptureCardFillsTheStream) {
  const CommandResult r =
      RunCommand({QUINDEL_CAPTURE, "--simulate", "--source", "card", "--card", "tone:440",
                  "--seconds", "20", "-o", Path("card.mp2"), "--json", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Mp2Audio stream = DecodeMp2(Path("card.mp2"));
  ASSERT_TRUE(stream.ok);
  EXPECT_EQ(stream.frames, Number(r.out, "frames_encoded"));
  EXPECT_NEAR(stream.frames, 20 / (1152 / 44100.0), 3);
  EXPECT_NEAR(CrossingsPerSecond(stream.samples, 44100, 44100 * 5), 880, 10);
  EXPECT_NEAR(Number(r.out, "sync_error_ms_final"), 0, 30);
  EXPECT_NE(r.out.find("\"source\":\"card\",\"device\":\"tone:440\""), std::string::npos) << r.out;
  // The capture card is adjusted by the trim alone: 3000 sample frames a
  // drift period, as many as the library's own counters (the CSV's, in the
  // simulation build) say, with the log off.
  const CommandResult trimmed = RunCommand(
      {QUINDEL_CAPTURE, "--simulate", "--encoder", "null", "--source", "card", "--card", "tone:440",
       "--sync-offset", "-3000", "--seconds", "60", "--sync-csv", Path("c.csv"), "--json", "-q"});
  ASSERT_EQ(trimmed.exitCode, 0) << trimmed.err;
  const auto rows = ReadCsv(Path("c.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(Number(trimmed.out, "samples_inserted"), std::stod(rows.back()[3]));
  EXPECT_EQ(Number(trimmed.out, "samples_inserted"), 9000); // three periods of 15.67 s
  EXPECT_EQ(Number(trimmed.out, "samples_dropped"), 0);
}

// The tone device's clock 3 % fast (beyond that the capture ends with
// ERR_DEVICE_CLOCK): its first drift check comes after 29 buffers (about
// 14.7 s here), and the stop comes while the framer is still dropping, long
// before the next check. With the counts the summary gives, the stream's
// frames are what the device recorded up to the stop (the buffer it was
// filling included), 17 s of its fast clock.
TEST_F(HostCapture, RealTimeCountsWithoutTheLogAgreeWithTheStream) {
  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--device", "tone:1000,ppm=30000",
                                      "--seconds", "17", "-o", Path("rt.mp2"), "--json", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Mp2Audio stream = DecodeMp2(Path("rt.mp2"));
  ASSERT_TRUE(stream.ok);
  ASSERT_EQ(stream.frames, Number(r.out, "frames_encoded"));
  const int64_t inserted = static_cast<int64_t>(Number(r.out, "samples_inserted"));
  const int64_t dropped = static_cast<int64_t>(Number(r.out, "samples_dropped"));
  EXPECT_EQ(inserted, 0);
  EXPECT_GT(dropped, 1000);
  const int64_t processed = stream.frames * kFrameSamples - inserted + dropped;
  EXPECT_NEAR(static_cast<double>(processed), 17 * 1.03 * 44100, 0.2 * 44100) << r.out;
}

TEST_F(HostCapture, AnOutputThatFailsStopsTheCaptureWithStatus61) {
  const CommandResult r =
      RunCommand({QUINDEL_CAPTURE, "--simulate", "--seconds", "5", "-o", "/dev/full", "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Number(r.out, "status"), 61);
  EXPECT_NE(r.err.find("cannot write /dev/full"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(status 61 ERR_MUX)\n"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(HostCapture, AFailedStartLeavesNoEmptyFileBehind) {
  const CommandResult r =
      RunCommand({QUINDEL_CAPTURE, "--device", "wav:" + Path("missing.wav"), "-o", Path("s.mp2"),
                  "--dump", Path("d.mp2"), "--report", Path("r.svg"), "--sync-csv", Path("s.csv"),
                  "--log", "--json", "-q"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Number(r.out, "status"), 59);
  EXPECT_NE(r.out.find("\"outputs\":{\"stream\":null,\"dump\":null,\"report\":null,\"sync_csv\":"
                       "null,\"log\":null}"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "left in " << dir_;
}

// Ctrl-C before the first buffer has arrived: nothing was captured, and no
// empty stream, dump or log stays behind.
TEST_F(HostCapture, AnEarlyCtrlCLeavesNoEmptyFileBehind) {
  const std::string out = ScratchDir("early-ctrl-c-out");
  const pid_t pid = SpawnCommand({QUINDEL_CAPTURE, "--device", "tone:1000", "--seconds", "30", "-o",
                                  Path("s.mp2"), "--dump", Path("d.mp2"), "--log", "--json", "-q"},
                                 out + "/out.json", out + "/err.txt");
  // The run's own host folder for the log appears once the capture is
  // being set up, after Ctrl-C is watched for.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool setUp = false;
  while (!setUp && std::chrono::steady_clock::now() < give_up) {
    for (const auto &entry : std::filesystem::directory_iterator(dir_))
      setUp = setUp || entry.path().filename().string().rfind(".quindel-capture-", 0) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(setUp);
  kill(pid, SIGINT);
  ASSERT_EQ(WaitCommand(pid, 15000), 0) << ReadFile(out + "/err.txt");
  const std::string json = ReadFile(out + "/out.json");
  EXPECT_TRUE(JsonBool(json, "interrupted")) << json;
  // What is left is whole: the log's lines, the frames if the first buffer
  // came in time after all; no empty file, no folder of the run's.
  for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    EXPECT_GT(entry.file_size(), 0u) << entry.path();
  }
  if (Number(json, "frames_encoded") > 0) {
    EXPECT_TRUE(DecodeMp2(Path("s.mp2")).ok);
  }
  std::filesystem::remove_all(out);
}

// A dump file that cannot be written (here: the device that is always
// full) ends the command with 1 and a line naming it and the cause; the
// stream and the summary are still written.
TEST_F(HostCapture, ADumpWriteFailureIsAFailureThatKeepsTheStream) {
  const CommandResult r =
      RunCommand({QUINDEL_CAPTURE, "--simulate", "--encoder", "null", "--seconds", "5", "-o",
                  Path("s.mp2"), "--dump", "/dev/full", "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Number(r.out, "status"), 18) << r.out;
  EXPECT_NE(r.err.find("cannot write the dump file /dev/full ("), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_GT(Number(r.out, "frames_encoded"), 150);
  const Mp2Audio stream = DecodeMp2(Path("s.mp2"));
  EXPECT_TRUE(stream.ok);
  EXPECT_EQ(stream.frames, Number(r.out, "frames_encoded"));
}

// The summary on a standard output that is full or closed is an error,
// not silence.
TEST_F(HostCapture, AFullOrClosedStandardOutputIsAnError) {
  const std::string capture = std::string(QUINDEL_CAPTURE) +
                              " --simulate --encoder null --seconds 2 --json -o " + Path("s.mp2");
  struct Case {
    std::string redirect;
    const char *says;
  } cases[] = {{">/dev/full", "cannot write the summary to standard output (No space left"},
               {">&-", "cannot write the summary: standard output is closed"}};
  for (const Case &c : cases) {
    const CommandResult r = RunCommand({"/bin/sh", "-c", "exec " + capture + " " + c.redirect});
    EXPECT_EQ(r.exitCode, 1) << c.redirect;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The stream is whole all the same; the summary went nowhere else.
    EXPECT_TRUE(DecodeMp2(Path("s.mp2")).ok);
    EXPECT_EQ(ReadFile(Path("s.mp2")).find("\"status\""), std::string::npos);
  }
  const CommandResult help =
      RunCommand({"/bin/sh", "-c", "exec " + std::string(QUINDEL_CAPTURE) + " --help >/dev/full"});
  EXPECT_EQ(help.exitCode, 1);
}

// A monitor output that does not open is told in one line; the capture
// goes on, and the summary counts nothing as played.
TEST_F(HostCapture, AMonitorOutputThatDoesNotOpenIsOneLineAndPlaysNothing) {
  struct Case {
    std::vector<std::string> args;
    const char *says;
  } cases[] = {
      {{"--device", "tone", "--playback", "alsa:nosuch"},
       "the monitor's output alsa:nosuch cannot be opened ("},
      {{"--simulate", "--playback", "wav:" + Path("missing/m.wav")},
       "/missing/m.wav cannot be created (the folder "},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {QUINDEL_CAPTURE, "--monitor", "--seconds", "2", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the monitor plays nothing"), std::string::npos) << r.err;
    EXPECT_EQ(Number(r.out, "monitor_frames_played"), 0) << r.out;
    EXPECT_GT(Number(r.out, "frames_encoded"), 0);
  }
}

// The real build hands --simulate to the simulation build, which reads the
// settings again: the warning for a skipped line still comes once.
TEST_F(HostCapture, ASkippedSettingsLineIsWarnedAboutOnce) {
  const std::string settings = Path("s.reg");
  FILE *f = std::fopen(settings.c_str(), "w");
  std::fputs("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaro\\Vantrel]\n"
             "\"SoundSleep\"=dword:1O\n",
             f);
  std::fclose(f);
  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--simulate", "--encoder", "null",
                                      "--settings", settings, "--seconds", "1", "-q"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "quindel-capture: the settings file " + settings +
                       ", line 3, is skipped (not a line the reader understands): "
                       "\"SoundSleep\"=dword:1O\n");
}

// The devices that open: ALSA's null device always does, in both
// directions; plugins without their server (JACK, PulseAudio) are left out
// without a word.
TEST_F(HostCapture, ListDevicesNamesWhatOpens) {
  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--list-devices"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  const size_t capture = r.out.find("capture (--device):\n");
  const size_t playback = r.out.find("playback (--playback):\n");
  ASSERT_EQ(capture, 0u) << r.out;
  ASSERT_NE(playback, std::string::npos) << r.out;
  const std::string in = r.out.substr(0, playback), out = r.out.substr(playback);
  for (const std::string *part : {&in, &out}) {
    EXPECT_NE(part->find("\n  alsa:null  "), std::string::npos) << *part;
    EXPECT_NE(part->find("\n  wav:PATH  "), std::string::npos) << *part;
  }
  EXPECT_NE(in.find("\n  tone[:HZ][,ppm=P]  "), std::string::npos);
  EXPECT_NE(out.find("\n  null  "), std::string::npos);
  // Every kind of device, the built-in ones too.
  EXPECT_NE(in.find("\n  clap[:every=S][,ppm=P][,latency=MS]  "), std::string::npos) << in;
  const size_t card = in.find("\ncapture card (--source card --card ITEMS");
  ASSERT_NE(card, std::string::npos) << in;
  for (const char *item : {"\n  tone, tone:HZ  ", "\n  ppm=P  ", "\n  fail-add=N  "})
    EXPECT_NE(in.find(item, card), std::string::npos) << item;
  const CommandResult sim = RunCommand({QUINDEL_CAPTURE, "--simulate", "--list-devices"});
  EXPECT_EQ(sim.exitCode, 0);
  EXPECT_NE(sim.out.find("\n  clap[:every=S]"), std::string::npos) << sim.out;
  EXPECT_NE(sim.out.find("\ncapture card (--source card"), std::string::npos) << sim.out;
}

// --version: the command's version, then each library it loaded with its
// version and file, and what loads on demand; the simulation build links
// the library itself.
TEST_F(HostCapture, VersionNamesTheLibrariesInUse) {
  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--version"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("quindel-capture " QUINDEL_PROJECT_VERSION "\n", 0), 0u) << r.out;
  for (const char *line : {"\n  libquindel " QUINDEL_PROJECT_VERSION "  /", "\n  twolame 0.",
                           "\n  libasound 1.", "load with the first container"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in " << r.out;
  // The container writer is loaded only when a container is named.
  EXPECT_EQ(r.out.find("\n  libavformat "), std::string::npos) << r.out;
  const std::string sim = RunCommand({std::string(QUINDEL_CAPTURE) + "-sim", "--version"}).out;
  EXPECT_EQ(sim.find("libquindel"), std::string::npos) << sim;
  EXPECT_NE(sim.find("\n  twolame 0."), std::string::npos) << sim;
}

// "-o -": the stream on standard output, whole and alone; the summary (here
// the JSON) on standard error; no file named "-".
TEST_F(HostCapture, DashWritesTheStreamToStandardOutput) {
  const std::string out = Path("out.mp2"), err = Path("err.txt");
  const pid_t pid = SpawnCommand({"/bin/sh", "-c",
                                  "cd '" + dir_ + "' && exec " + std::string(QUINDEL_CAPTURE) +
                                      " --simulate --seconds 5 -o - --json"},
                                 out, err);
  ASSERT_EQ(WaitCommand(pid, 60000), 0) << ReadFile(err);
  const std::string json = ReadFile(err);
  ASSERT_EQ(json.rfind("{\"status\":0,", 0), 0u) << json;
  EXPECT_NE(json.find("\"stream\":\"-\""), std::string::npos) << json;
  const Mp2Audio audio = DecodeMp2(out);
  ASSERT_TRUE(audio.ok);
  EXPECT_EQ(audio.frames, Number(json, "frames_encoded") + Number(json, "frames_silent"));
  EXPECT_FALSE(std::filesystem::exists(Path("-")));
  // The summary text goes to standard error too.
  const pid_t text =
      SpawnCommand({QUINDEL_CAPTURE, "--simulate", "--seconds", "1", "-o", "-"}, out, err);
  ASSERT_EQ(WaitCommand(text, 60000), 0) << ReadFile(err);
  EXPECT_NE(ReadFile(err).find("\n  stream          standard output\n"), std::string::npos)
      << ReadFile(err);
  EXPECT_TRUE(DecodeMp2(out).ok);
}

// On a terminal the status line is redrawn in place and fitted to its
// width: never a new line, never wider than the terminal less a column.
TEST_F(HostCapture, TheStatusLineFitsANarrowTerminal) {
  for (int columns : {36, 120}) {
    int exitCode = -1;
    const std::string seen =
        RunInTerminal({QUINDEL_CAPTURE, "--device", "tone:1000", "--seconds", "2", "-o",
                       Path("s.mp2"), "--monitor", "--playback", "null"},
                      columns, Path("summary.txt"), &exitCode);
    ASSERT_EQ(exitCode, 0) << seen;
    EXPECT_EQ(seen.find('\n'), std::string::npos) << seen;
    std::vector<std::string> lines;
    for (size_t at = 0; (at = seen.find('\r', at)) != std::string::npos; ++at) {
      std::string line = seen.substr(at + 1, seen.find('\r', at + 1) - at - 1);
      const size_t erase = line.find("\033[K");
      ASSERT_NE(erase, std::string::npos) << line;
      line.erase(erase);
      EXPECT_LE(static_cast<int>(line.size()), columns - 1) << line;
      if (!line.empty())
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 5u) << seen; // five redraws a second
    EXPECT_EQ(lines[0].rfind("0.0/2.0 s", 0), 0u) << lines[0];
    if (columns == 120) {
      // The tone's peak, about -6 dBFS in each channel; the stream's size;
      // the monitor's frames.
      const std::string &last = lines.back();
      const size_t left = last.find("L[####### ]"), right = last.find(" R[####### ]");
      ASSERT_NE(left, std::string::npos) << last;
      ASSERT_NE(right, std::string::npos) << last;
      EXPECT_NEAR(std::stod(last.substr(left + 11, 4)), -6, 1.5) << last;
      EXPECT_NEAR(std::stod(last.substr(right + 12, 4)), -6, 1.5) << last;
      EXPECT_EQ(last.compare(right + 16, 5, " dBFS"), 0) << last;
      EXPECT_NE(lines.back().find(" kB"), std::string::npos) << lines.back();
      EXPECT_NE(lines.back().find("played "), std::string::npos) << lines.back();
    }
    EXPECT_NE(ReadFile(Path("summary.txt")).find("  status          0 ERR_NONE\n"),
              std::string::npos);
  }
}

// --report x.png writes a PNG of the picture; a name of another kind is
// refused before the capture.
TEST_F(HostCapture, TheReportAsPng) {
  const CommandResult r =
      RunCommand({QUINDEL_CAPTURE, "--simulate", "--encoder", "null", "--device",
                  "tone:1000,ppm=2000", "--seconds", "60", "--report", Path("r.png"), "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string png = ReadFile(Path("r.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8) |
           static_cast<uint8_t>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 1920u);    // the 960-pixel picture at twice its size
  EXPECT_EQ(be32(20), 1760u);    // with the inset of one correction cycle
  EXPECT_GT(png.size(), 20000u); // drawn, not blank
  const CommandResult refused =
      RunCommand({QUINDEL_CAPTURE, "--simulate", "--report", Path("r.jpg")});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("the picture is SVG (name.svg) or PNG (name.png)"), std::string::npos)
      << refused.err;
}

/* The private folders (".quindel-capture-...") in folder. */
std::vector<std::string> PrivateFolders(const std::string &folder) {
  std::vector<std::string> found;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".quindel-capture-", 0) == 0)
      found.push_back(entry.path().filename().string());
  return found;
}

/* Waits until the stream holds 20 frames (the first captured buffer). */
void WaitForTheFirstBuffer(const std::string &stream) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat st {};
  while ((stat(stream.c_str(), &st) != 0 || st.st_size < 20 * 417) &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

/* Ctrl-C, SIGTERM and SIGHUP (a closed terminal, a dropped ssh session)
 * each stop the capture as a user stop: valid files, the summary, the log
 * moved into place and the private folder gone. */
TEST_F(HostCapture, CtrlCStopsARealTimeCaptureAndLeavesValidFiles) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string stream = Path("stream.mp2"), dump = Path("dump.mp2");
    for (const char *name : {"AudioErr.txt", "stream.mp2", "dump.mp2"})
      std::filesystem::remove(Path(name));
    const pid_t pid = SpawnCommand({QUINDEL_CAPTURE, "--device", "tone:1000", "--seconds", "30",
                                    "-o", stream, "--dump", dump, "--log", "--json", "-q"},
                                   Path("out.json"), Path("err.txt"));
    // Once the first captured buffer has reached the stream, interrupt.
    WaitForTheFirstBuffer(stream);
    kill(pid, signal);
    ASSERT_EQ(WaitCommand(pid, 15000), 0) << ReadFile(Path("err.txt"));
    const std::string json = ReadFile(Path("out.json"));
    EXPECT_TRUE(JsonBool(json, "interrupted")) << json;
    EXPECT_EQ(Number(json, "status"), 0);
    EXPECT_LT(Number(json, "seconds"), 30);
    const Mp2Audio s = DecodeMp2(stream), d = DecodeMp2(dump);
    ASSERT_TRUE(s.ok && d.ok);
    EXPECT_GE(s.frames, 20);
    EXPECT_EQ(s.frames, Number(json, "frames_encoded") + Number(json, "frames_silent"));
    EXPECT_EQ(d.frames, Number(json, "frames_encoded"));
    EXPECT_TRUE(std::filesystem::exists(Path("AudioErr.txt"))) << "the log moved into place";
    EXPECT_TRUE(PrivateFolders(dir_).empty());
  }
}

/* A run killed outright leaves its private folder; the next run with a log
 * in that folder removes it (and its own at its end), but keeps a folder
 * whose run still goes on and one that holds a file of someone else's. */
TEST_F(HostCapture, TheNextRunRemovesThePrivateFolderOfAKilledRun) {
  const std::string stream = Path("stream.mp2");
  const pid_t pid = SpawnCommand(
      {QUINDEL_CAPTURE, "--device", "tone:1000", "--seconds", "30", "-o", stream, "--log", "-q"},
      Path("out.txt"), Path("err.txt"));
  WaitForTheFirstBuffer(stream);
  kill(pid, SIGKILL);
  ASSERT_EQ(WaitCommand(pid, 15000), 128 + SIGKILL);
  ASSERT_EQ(PrivateFolders(dir_).size(), 1u) << "left behind by the killed run";
  // Another's files in a folder of the same kind, and a run still alive.
  const std::string kept = Path(".quindel-capture-1-abcdef");
  std::filesystem::create_directory(kept);
  { std::ofstream(kept + "/notes.txt") << "not the command's"; }
  const std::string alive =
      Path((".quindel-capture-" + std::to_string(getpid()) + "-ghijkl").c_str());
  std::filesystem::create_directory(alive);

  const CommandResult r = RunCommand({QUINDEL_CAPTURE, "--simulate", "--device", "tone:1000",
                                      "--seconds", "2", "-o", stream, "--log", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> left = PrivateFolders(dir_);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".quindel-capture-1-abcdef",
                                            std::filesystem::path(alive).filename().string()}));
  EXPECT_TRUE(std::filesystem::exists(kept + "/notes.txt"));
}

/* Without silent-frame files in the host folder the library sends its
 * built-in frames, and the summary counts them all the same. */
TEST_F(HostCapture, SilentFramesCountWithoutTheirFiles) {
  const std::string empty = Path("host");
  std::filesystem::create_directory(empty);
  setenv("QUINDEL_HOST_DIR", empty.c_str(), 1);
  const CommandResult r =
      RunCommand({QUINDEL_CAPTURE, "--device", "tone:1000", "--seconds", "2", "--start-delay",
                  "500", "-o", Path("stream.mp2"), "--json", "-q"});
  unsetenv("QUINDEL_HOST_DIR");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GE(Number(r.out, "frames_silent"), 19) << "the start-up delay's silent frames";
  const Mp2Audio s = DecodeMp2(Path("stream.mp2"));
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.frames, Number(r.out, "frames_encoded") + Number(r.out, "frames_silent"));
}

} // namespace

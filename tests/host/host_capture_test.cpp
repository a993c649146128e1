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
#include <filesystem>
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
  // largest; the audio it counts is the stream's frames after the start-up.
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
  EXPECT_LT(std::fabs(largest), 60);
  EXPECT_EQ(std::stoll(rows.back()[1]), (stream.frames - startup) * kFrameSamples);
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

TEST_F(HostCapture, CtrlCStopsARealTimeCaptureAndLeavesValidFiles) {
  const std::string stream = Path("stream.mp2"), dump = Path("dump.mp2");
  const pid_t pid = SpawnCommand({QUINDEL_CAPTURE, "--device", "tone:1000", "--seconds", "30", "-o",
                                  stream, "--dump", dump, "--json", "-q"},
                                 Path("out.json"), Path("err.txt"));
  // Once the first captured buffer has reached the stream, interrupt.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat st {};
  while ((stat(stream.c_str(), &st) != 0 || st.st_size < 20 * 417) &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGINT);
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
}

} // namespace

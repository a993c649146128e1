// The summary text on a narrow terminal: every row wrapped at spaces, no
// line past the last column but one, no word cut, nothing lost.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "capture_summary.h"
#include "host_options.h"

namespace {

std::vector<std::string> Words(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

CaptureSummary ALongRun() {
  CaptureSummary s;
  s.device = "clap:every=5,ppm=-150,latency=30";
  s.bitRate = 192;
  s.targetSeconds = 3600;
  s.seconds = 3600;
  s.interrupted = true;
  s.framesEncoded = 137812;
  s.framesSilent = 21;
  s.samplesInserted = 0;
  s.samplesDropped = 23814;
  s.adjustNote = "the library's counters at the end";
  s.syncFinalMs = -3.25;
  s.syncMaxMs = 24.5;
  s.listening = true;
  s.monitorOutput = "alsa:default";
  s.monitorPlayed = 137800;
  s.outputs[kStreamOutput] = "-";
  s.outputs[kDumpOutput] = "/home/someone/recordings/2026-12-25/a-rather-long-name.mp2";
  s.outputs[kLogOutput] = "AudioErr.txt";
  return s;
}

TEST(Summary, WrapsAtSpacesForANarrowTerminal) {
  const CaptureSummary s = ALongRun();
  const std::string wide = SummaryText(s, 0);
  for (int width : {40, 60, 200}) {
    const std::string narrow = SummaryText(s, width);
    EXPECT_EQ(Words(narrow), Words(wide)) << narrow; // no word cut or lost
    std::istringstream lines(narrow);
    for (std::string line; std::getline(lines, line);) {
      const bool oneWord = Words(line).size() == 1; // a path longer than the terminal
      if (!oneWord) {
        EXPECT_LT(static_cast<int>(line.size()), width) << width << ": " << line;
      }
      EXPECT_NE(line.back(), ' ') << line;
    }
  }
  // A row's later lines stand under its value where there is room.
  EXPECT_NE(SummaryText(s, 60).find("\n  sample frames   0 inserted, 23814 dropped (the library's\n"
                                    "                  counters at the end)\n"),
            std::string::npos)
      << SummaryText(s, 60);
}

TEST(Summary, SaysWhatAPersonReads) {
  CaptureSummary s = ALongRun();
  const std::string text = SummaryText(s);
  EXPECT_NE(text.find("  stream          standard output\n"), std::string::npos) << text;
  // Without the library's own count of skipped frames, none is claimed.
  EXPECT_NE(text.find("  monitor         137800 frames played through alsa:default\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("unknown"), std::string::npos) << text;
  s.monitorSkipped = 4;
  EXPECT_NE(SummaryText(s).find("played through alsa:default, 4 skipped\n"), std::string::npos);
  s.monitorPlayed.reset();
  EXPECT_NE(SummaryText(s).find("  monitor         played through alsa:default, 4 skipped\n"),
            std::string::npos);
}

// --help names every key the JSON summary has, and the settings file the
// library reads.
TEST(Summary, TheHelpNamesEveryJsonKey) {
  CaptureSummary s = ALongRun();
  s.videoWritten = 1;
  const std::string json = SummaryJson(s), help = HostUsage("quindel-capture");
  int keys = 0;
  // Every "name": of the object (its strings hold no such text).
  for (size_t at = json.find('"'); at != std::string::npos; at = json.find('"', at + 1)) {
    const size_t end = json.find("\":", at + 1);
    const std::string name = json.substr(at + 1, end == std::string::npos ? 0 : end - at - 1);
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos)
      continue;
    EXPECT_NE(help.find("\"" + name + "\""), std::string::npos) << name;
    ++keys;
    at = end + 1;
  }
  EXPECT_GT(keys, 20);
  EXPECT_NE(help.find("/etc/quindel/registry.reg"), std::string::npos);
}

} // namespace

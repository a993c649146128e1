/*
 * capture_summary.h - the figures of one capture, and the ways they are
 * written: the summary text, the JSON object, the CSV time series.
 */
#ifndef QUINDEL_CAPTURE_CAPTURE_SUMMARY_H
#define QUINDEL_CAPTURE_CAPTURE_SUMMARY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame_meter.h"

/* The files a run writes, by role: the keys of the JSON object "outputs",
 * in the order the summary lists them. */
enum OutputRole {
  kStreamOutput,
  kDumpOutput,
  kReportOutput,
  kSyncCsvOutput,
  kLogOutput,
  kRoleCount
};
/* "stream", "dump", "report", "sync_csv", "log". */
const char *OutputRoleKey(int role);

struct CaptureSummary {
  int32_t status = 0;  // the status variable's final value, or the failing call's result
  std::string failure; // the one-line error, empty when the capture ended well
  bool simulated = false;
  bool interrupted = false; // stopped by Ctrl-C
  bool started = false;     // StartCapture succeeded
  bool soundCard = true;    // the source: the sound card, or the capture card
  std::string device;       // its device, as QUINDEL_WAVEIN or QUINDEL_CARD name it
  int32_t bitRate = 0;
  double targetSeconds = 0; // the requested length
  double seconds = 0;       // from the start of recording to the stop
  uint64_t framesEncoded = 0;
  uint64_t framesSilent = 0;
  uint64_t startupFrames = 0;
  // Sample frames inserted and dropped: the library's counters in the
  // simulation build; in the real build exact where the settings allow no
  // adjustment, else the diagnostic log's last drift record, else unknown.
  std::optional<int64_t> samplesInserted, samplesDropped;
  std::string adjustNote; // where the counts come from, or why they are unknown
  std::optional<double> syncFinalMs, syncMaxMs;
  bool listening = false;    // --monitor or --preview
  std::string monitorOutput; // what it plays through: "alsa:default", "null", "wav:PATH"
  std::string monitorNote;   // why nothing was played, or empty
  // The playback library's position at the stop, in frames of 1152 sample
  // frames: how much of the capture the monitor's output has played.
  std::optional<int64_t> monitorPlayed;
  // Frames the monitor skipped because playback lagged: the library's own
  // count, which only the simulation build can see.
  std::optional<int64_t> monitorSkipped;
  // Pictures the container took and dropped, with --video.
  std::optional<uint64_t> videoWritten, videoDropped;
  std::string outputs[kRoleCount]; // the path of each file written, or empty
  std::string logNote;             // why an expected log is missing
};

/* "tone:1000 (sound card)". */
std::string SourceText(const CaptureSummary &s);
/* The sample frames and seconds of audio the stream holds: every frame
 * delivered, encoded or silent, is 1152 sample frames. */
uint64_t StreamSampleFrames(const CaptureSummary &s);
double StreamSeconds(const CaptureSummary &s);

/* The summary for a terminal of width columns, each row wrapped at spaces
 * so that no word is cut; 0: one line a row, for a file or a pipe. */
std::string SummaryText(const CaptureSummary &s, int width = 0);
std::string SummaryJson(const CaptureSummary &s);

#endif

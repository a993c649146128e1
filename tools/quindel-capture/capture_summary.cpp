/*
 * capture_summary.cpp - the summary text, the JSON object and the CSV.
 */
#include "capture_summary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/audio_format.h"
#include "host_option_table.h"
#include "status_names.h"

namespace {

/* printf of value, without the minus sign of a value that prints as 0. */
std::string Format(const char *format, double value) {
  // The buffer holds 63 characters and the terminator; snprintf cuts anything longer instead of
  // writing past the end.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  // When the whole text consists of signs, zeros and points, the value rounded to zero, so 0.0 is
  // printed in its place. With "%.1f", -0.04 first gives "-0.0" and then "0.0"; with "%+.1f" it
  // ends as "+0.0", so the plus sign a format asks for stays.
  if (std::strspn(text, "-+0.") == std::strlen(text))
    std::snprintf(text, sizeof text, format, 0.0);
  return text;
}

std::string JsonString(const std::string &s) {
  std::string out = "\"";
  // The bytes are taken as unsigned: with a signed char, the bytes of a UTF-8 sequence would be
  // negative and fall into the control character branch.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// An empty optional becomes null, so a reader can tell "unknown" from a count of 0. Integers pass
// through double, which is exact up to 2^53, and the callers give "%.0f" for them so that no
// decimal point appears.
template <typename T> std::string JsonNumber(const std::optional<T> &v, const char *format) {
  if (!v)
    return "null";
  return Format(format, static_cast<double>(*v));
}

} // namespace

const char *OutputRoleKey(int role) {
  // The order must follow enum OutputRole, since the role is the index. A role added to the enum
  // without a key here would leave a null pointer at the end of the array.
  static const char *const kKeys[kRoleCount] = {"stream", "dump", "report", "sync_csv", "log"};
  return role >= 0 && role < kRoleCount ? kKeys[role] : "";
}

std::string SourceText(const CaptureSummary &s) {
  return s.device + (s.soundCard ? " (sound card)" : " (capture card)");
}

// Startup frames are not added. 100 encoded and 2 silent frames give 102 * 1152 = 117504 sample
// frames.
uint64_t StreamSampleFrames(const CaptureSummary &s) {
  return (s.framesEncoded + s.framesSilent) * static_cast<uint64_t>(kFrameSamples);
}

double StreamSeconds(const CaptureSummary &s) {
  return static_cast<double>(StreamSampleFrames(s)) / kSampleRate;
}

namespace {

constexpr int kValueColumn = 18; // where a row's value starts

/* One row, "  label           value": for a terminal of width columns
 * (0: any) the value is wrapped at spaces, its lines under its first; where
 * that leaves too little room for its longest word (a path), the value
 * starts on the next line, under the label. A word is never cut. */
std::string Row(const std::string &label, const std::string &value, int width) {
  // The label is padded to column 18, with at least one space after a label that already reaches
  // it. "status" takes 8 columns with its indent and gets 10 spaces.
  std::string row = "  " + label;
  row.append(static_cast<size_t>(std::max(1, kValueColumn - static_cast<int>(row.size()))), ' ');
  if (width <= 0)
    return row + value + "\n";
  size_t longest = 0;
  // Finds the longest word. The last word ends at value.size(), which puts at one past the end and
  // stops the loop; an empty value never enters it and leaves longest at 0.
  for (size_t at = 0, end; at < value.size(); at = end + 1) {
    end = std::min(value.find(' ', at), value.size());
    longest = std::max(longest, end - at);
  }
  // The value stays beside the label only if its longest word fits there and the terminal has at
  // least 38 columns. At width 80 a word of 61 characters still fits (18 + 61 = 79), while one of
  // 62 sends the value to the next line.
  if (kValueColumn + static_cast<int>(longest) < width && width >= kValueColumn + 20)
    return row + WrapText(value, kValueColumn, width - 1, kValueColumn) + "\n";
  constexpr int kUnder = 4;
  return "  " + label + "\n" + std::string(kUnder, ' ') +
         WrapText(value, kUnder, width - 1, kUnder) + "\n";
}

} // namespace

// Rows for the monitor, the video and the output files appear only when the run had them; the
// sample frame and sync rows always appear and say so when their figures are unknown.
std::string SummaryText(const CaptureSummary &s, int width) {
  static const char *const kLabels[kRoleCount] = {"stream", "dump file", "report", "sync CSV",
                                                  "log"};
  // Gives, for example, "quindel-capture: 12.5 virtual s of 60.0 from tone:1000 (sound card), 128
  // kbit/s, stopped by Ctrl-C".
  const std::string title =
      "quindel-capture: " + Format("%.1f", s.seconds) + (s.simulated ? " virtual" : "") + " s of " +
      Format("%.1f", s.targetSeconds) + " from " + SourceText(s) + ", " +
      std::to_string(s.bitRate) + " kbit/s" + (s.interrupted ? ", stopped by Ctrl-C" : "");
  // The title's first line starts at column 0, its later lines at 2.
  std::string t = (width > 0 ? WrapText(title, 2, width - 3, 2) : title) + "\n";
  t += Row("status", std::to_string(s.status) + " " + StatusName(s.status), width);
  t += Row("frames encoded", std::to_string(s.framesEncoded), width);
  t += Row("silent frames", std::to_string(s.framesSilent), width);
  t += Row("audio",
           Format("%.3f", StreamSeconds(s)) + " s in the stream (" +
               std::to_string(StreamSampleFrames(s)) + " sample frames), " +
               Format("%.1f", s.targetSeconds) + " s requested",
           width);
  // Both counts must be known to be shown. Otherwise adjustNote is printed as the reason, so
  // whoever leaves a count empty has to fill in the note.
  if (s.samplesInserted && s.samplesDropped)
    t +=
        Row("sample frames",
            std::to_string(*s.samplesInserted) + " inserted, " + std::to_string(*s.samplesDropped) +
                " dropped" + (s.adjustNote.empty() ? "" : " (" + s.adjustNote + ")"),
            width);
  else
    t += Row("sample frames", "inserted and dropped unknown (" + s.adjustNote + ")", width);
  // Only syncFinalMs is tested before both values are read, so the two must be set together.
  if (s.syncFinalMs)
    t += Row("sync error",
             Format("%+.1f", *s.syncFinalMs) + " ms at the end, largest " +
                 Format("%+.1f", *s.syncMaxMs) + " ms",
             width);
  else
    t += Row("sync error", "not measured (the multiplexer received no captured audio)", width);
  // What the monitor played; what it skipped only where the library's own
  // count can be read (the simulation build).
  if (s.listening) {
    // Without a playback position the row still names the output, and monitorNote can then tell
    // why nothing was played.
    std::string monitor = s.monitorPlayed
                              ? std::to_string(*s.monitorPlayed) + " frames played through "
                              : "played through ";
    monitor += s.monitorOutput;
    if (s.monitorSkipped)
      monitor += ", " + std::to_string(*s.monitorSkipped) + " skipped";
    if (!s.monitorNote.empty())
      monitor += " (" + s.monitorNote + ")";
    t += Row("monitor", monitor, width);
  }
  // videoWritten alone decides whether the row appears. A missing videoDropped reads as 0 here,
  // where the JSON object gives null.
  if (s.videoWritten)
    t += Row("video frames",
             std::to_string(*s.videoWritten) + " written, " +
                 std::to_string(s.videoDropped.value_or(0)) + " dropped",
             width);
  // "-" is spelled out for the stream only; the JSON object keeps it as "-".
  for (int role = 0; role < kRoleCount; ++role)
    if (!s.outputs[role].empty())
      t +=
          Row(kLabels[role],
              role == kStreamOutput && s.outputs[role] == "-" ? "standard output" : s.outputs[role],
              width);
  // A log that was written already has its row from the loop above, so the note appears only in
  // place of a path.
  if (s.outputs[kLogOutput].empty() && !s.logNote.empty())
    t += Row("log", s.logNote, width);
  return t;
}

// Writes the object on one line with a newline at its end. Every key is present in every run, with
// null for what is unknown or unused, so a reader need not test for missing keys.
std::string SummaryJson(const CaptureSummary &s) {
  std::string j = "{";
  j += "\"status\":" + std::to_string(s.status);
  j += ",\"status_name\":" + JsonString(StatusName(s.status));
  // A capture that ended well has null here and not an empty string.
  j += ",\"error\":" + (s.failure.empty() ? std::string("null") : JsonString(s.failure));
  j += ",\"simulated\":" + std::string(s.simulated ? "true" : "false");
  j += ",\"interrupted\":" + std::string(s.interrupted ? "true" : "false");
  j += ",\"source\":" + JsonString(s.soundCard ? "soundcard" : "card");
  j += ",\"device\":" + JsonString(s.device);
  j += ",\"bitrate\":" + std::to_string(s.bitRate);
  j += ",\"seconds_requested\":" + Format("%.3f", s.targetSeconds);
  j += ",\"seconds\":" + Format("%.3f", s.seconds);
  j += ",\"stream_seconds\":" + Format("%.3f", StreamSeconds(s));
  j += ",\"stream_sample_frames\":" + std::to_string(StreamSampleFrames(s));
  j += ",\"frames_encoded\":" + std::to_string(s.framesEncoded);
  j += ",\"frames_silent\":" + std::to_string(s.framesSilent);
  j += ",\"frames_startup\":" + std::to_string(s.startupFrames);
  j += ",\"samples_inserted\":" + JsonNumber(s.samplesInserted, "%.0f");
  j += ",\"samples_dropped\":" + JsonNumber(s.samplesDropped, "%.0f");
  j += ",\"sync_error_ms_final\":" + JsonNumber(s.syncFinalMs, "%.3f");
  j += ",\"sync_error_ms_max\":" + JsonNumber(s.syncMaxMs, "%.3f");
  // monitorOutput counts only while listening is set; text left in it otherwise is not shown.
  j += ",\"monitor_output\":" + (s.listening ? JsonString(s.monitorOutput) : std::string("null"));
  j += ",\"monitor_frames_played\":" + JsonNumber(s.monitorPlayed, "%.0f");
  j += ",\"monitor_frames_skipped\":" + JsonNumber(s.monitorSkipped, "%.0f");
  j += ",\"video_frames_written\":" + JsonNumber(s.videoWritten, "%.0f");
  j += ",\"video_frames_dropped\":" + JsonNumber(s.videoDropped, "%.0f");
  j += ",\"outputs\":{";
  // The comma goes before each entry but the first, so none trails the last one.
  for (int role = 0; role < kRoleCount; ++role)
    j += std::string(role ? "," : "") + "\"" + OutputRoleKey(role) +
         "\":" + (s.outputs[role].empty() ? std::string("null") : JsonString(s.outputs[role]));
  j += "}";
  return j + "}\n";
}

/*
 * capture_summary.cpp - the summary text, the JSON object and the CSV.
 */
#include "capture_summary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/audio_format.h"
#include "status_names.h"

namespace {

/* printf of value, without the minus sign of a value that prints as 0. */
std::string Format(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  if (std::strspn(text, "-+0.") == std::strlen(text))
    std::snprintf(text, sizeof text, format, 0.0);
  return text;
}

std::string JsonString(const std::string &s) {
  std::string out = "\"";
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

template <typename T> std::string JsonNumber(const std::optional<T> &v, const char *format) {
  if (!v)
    return "null";
  return Format(format, static_cast<double>(*v));
}

} // namespace

const char *OutputRoleKey(int role) {
  static const char *const kKeys[kRoleCount] = {"stream", "dump", "report", "sync_csv", "log"};
  return role >= 0 && role < kRoleCount ? kKeys[role] : "";
}

std::string SourceText(const CaptureSummary &s) {
  return s.device + (s.soundCard ? " (sound card)" : " (capture card)");
}

uint64_t StreamSampleFrames(const CaptureSummary &s) {
  return (s.framesEncoded + s.framesSilent) * static_cast<uint64_t>(kFrameSamples);
}

double StreamSeconds(const CaptureSummary &s) {
  return static_cast<double>(StreamSampleFrames(s)) / kSampleRate;
}

std::string SummaryText(const CaptureSummary &s) {
  static const char *const kLabels[kRoleCount] = {"stream", "dump file", "report", "sync CSV",
                                                  "log"};
  std::string t;
  t += "quindel-capture: " + Format("%.1f", s.seconds) + (s.simulated ? " virtual" : "") +
       " s of " + Format("%.1f", s.targetSeconds) + " from " + SourceText(s) + ", " +
       std::to_string(s.bitRate) + " kbit/s" + (s.interrupted ? ", stopped by Ctrl-C" : "") + "\n";
  t += "  status          " + std::to_string(s.status) + " " + StatusName(s.status) + "\n";
  t += "  frames encoded  " + std::to_string(s.framesEncoded) + "\n";
  t += "  silent frames   " + std::to_string(s.framesSilent) + "\n";
  t += "  audio           " + Format("%.3f", StreamSeconds(s)) + " s in the stream (" +
       std::to_string(StreamSampleFrames(s)) + " sample frames), " +
       Format("%.1f", s.targetSeconds) + " s requested\n";
  if (s.samplesInserted && s.samplesDropped)
    t += "  sample frames   " + std::to_string(*s.samplesInserted) + " inserted, " +
         std::to_string(*s.samplesDropped) + " dropped" +
         (s.adjustNote.empty() ? "" : " (" + s.adjustNote + ")") + "\n";
  else
    t += "  sample frames   inserted and dropped unknown (" + s.adjustNote + ")\n";
  if (s.syncFinalMs)
    t += "  sync error      " + Format("%+.1f", *s.syncFinalMs) + " ms at the end, largest " +
         Format("%+.1f", *s.syncMaxMs) + " ms\n";
  else
    t += "  sync error      not measured (the multiplexer received no captured audio)\n";
  if (s.listening) {
    t += "  monitor         " +
         (s.monitorPlayed ? std::to_string(*s.monitorPlayed) : std::string("?")) +
         " frames played through " + s.monitorOutput + ", " +
         (s.monitorSkipped ? std::to_string(*s.monitorSkipped) : std::string("unknown")) +
         " skipped" + (s.monitorNote.empty() ? "" : " (" + s.monitorNote + ")") + "\n";
  }
  if (s.videoWritten)
    t += "  video frames    " + std::to_string(*s.videoWritten) + " written, " +
         std::to_string(s.videoDropped.value_or(0)) + " dropped\n";
  for (int role = 0; role < kRoleCount; ++role)
    if (!s.outputs[role].empty())
      t += "  " + (kLabels[role] + std::string(16, ' ')).substr(0, 16) + s.outputs[role] + "\n";
  if (s.outputs[kLogOutput].empty() && !s.logNote.empty())
    t += "  log             " + s.logNote + "\n";
  return t;
}

std::string SummaryJson(const CaptureSummary &s) {
  std::string j = "{";
  j += "\"status\":" + std::to_string(s.status);
  j += ",\"status_name\":" + JsonString(StatusName(s.status));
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
  j += ",\"monitor_output\":" + (s.listening ? JsonString(s.monitorOutput) : std::string("null"));
  j += ",\"monitor_frames_played\":" + JsonNumber(s.monitorPlayed, "%.0f");
  j += ",\"monitor_frames_skipped\":" + JsonNumber(s.monitorSkipped, "%.0f");
  j += ",\"video_frames_written\":" + JsonNumber(s.videoWritten, "%.0f");
  j += ",\"video_frames_dropped\":" + JsonNumber(s.videoDropped, "%.0f");
  j += ",\"outputs\":{";
  for (int role = 0; role < kRoleCount; ++role)
    j += std::string(role ? "," : "") + "\"" + OutputRoleKey(role) +
         "\":" + (s.outputs[role].empty() ? std::string("null") : JsonString(s.outputs[role]));
  j += "}";
  return j + "}\n";
}

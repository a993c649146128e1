/*
 * host_main.cpp - quindel-capture: the command line, Ctrl-C, the capture
 * and what is written after it (summary, JSON, report, CSV).
 *
 * Ctrl-C (SIGINT; SIGTERM and SIGHUP alike, such as a closed terminal or a
 * dropped ssh session) stops the capture as a user stop: the
 * signals are blocked in every thread (the mask is set before the library
 * makes any) and one watcher thread waits for them, so that no system call
 * of the library's threads is ever interrupted. A second Ctrl-C while the
 * stop is under way ends the process at once.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "capture_session.h"
#include "host_backend.h"
#include "host_options.h"
#include "host_version.h"
#include "output_files.h"
#include "platform/audio_format.h"
#include "sync_report_svg.h"

#ifndef QUINDEL_VERSION
#define QUINDEL_VERSION "unknown"
#endif

namespace {

constexpr const char *kProgram = "quindel-capture";
bool gStdoutOpen = true;

void Complain(const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

void WatchSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set]() {
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
      if (gStopRequested.exchange(true)) {
        static const char kMessage[] = "\nquindel-capture: interrupted again; quitting\n";
        (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        _exit(130);
      }
      BackendStopAsked();
    }
  }).detach();
}

std::string Figures(const CaptureSummary &s) {
  char text[256];
  std::snprintf(text, sizeof text,
                "sync error %+.1f ms at the end, largest %+.1f ms; %llu frames, %llu silent",
                s.syncFinalMs.value_or(0), s.syncMaxMs.value_or(0),
                static_cast<unsigned long long>(s.framesEncoded + s.framesSilent),
                static_cast<unsigned long long>(s.framesSilent));
  std::string figures = text;
  if (s.samplesInserted)
    figures += "; " + std::to_string(*s.samplesInserted) + " sample frames inserted, " +
               std::to_string(*s.samplesDropped) + " dropped";
  return figures;
}

bool WriteReport(const std::string &path, const CaptureResult &r, std::string *error) {
  const CaptureSummary &s = r.summary;
  ReportData d;
  char title[256];
  std::snprintf(title, sizeof title, "%s, %d kbit/s, %.1f%s s", SourceText(s).c_str(), s.bitRate,
                s.seconds, s.simulated ? " virtual" : "");
  d.title = title;
  d.subtitle = Figures(s);
  d.spanMs = s.seconds * 1000;
  d.points = r.points;
  d.adjust = r.adjust;
  d.adjustNote = r.adjustNote;
  d.periodMs = r.periodFrames / kFramesPerMs;
  d.inset = r.inset;
  // The controller's bound: its dead band (a pending correction below 1000
  // sample frames is left), and the drift of one period and of the first
  // buffer, which builds up before a check measures it, at the clock error
  // the run's own corrections show.
  const uint64_t audio = StreamSampleFrames(s);
  if (s.samplesInserted && s.samplesDropped && audio > 0 && s.seconds * 1000 > d.periodMs) {
    const double p = std::fabs(static_cast<double>(*s.samplesDropped - *s.samplesInserted)) /
                     static_cast<double>(audio);
    d.boundMs = (999 + (r.periodFrames + r.bufferFrames) * p / (1 + p)) / kFramesPerMs + 1;
    char note[160];
    std::snprintf(note, sizeof note,
                  "the dead band and one drift period at the %.0f ppm the corrections show",
                  p * 1e6);
    d.boundNote = note;
    // Counted in whole frames, the error reads up to one frame low while the
    // framer holds part of one (after a late start's cover, for instance).
    d.holdMs = 1152 / 44.1;
  }
  const std::string svg = SyncReportSvg(d);
  if (path.size() >= 4 && (path.compare(path.size() - 4, 4, ".png") == 0 ||
                           path.compare(path.size() - 4, 4, ".PNG") == 0))
    return WriteReportPng(svg, path, error);
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) {
    *error = "cannot create the report " + path;
    return false;
  }
  const bool written = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
  if (std::fclose(f) != 0 || !written) {
    *error = "cannot write the report " + path;
    return false;
  }
  return true;
}

/* What the command prints (what: "the summary", "the help text"): a full
 * or closed standard output is an error. */
bool WriteStandardOutput(const std::string &text, const char *what, std::string *error) {
  if (!gStdoutOpen) {
    *error = std::string("cannot write ") + what + ": standard output is closed";
    return false;
  }
  errno = 0;
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) {
    *error = std::string("cannot write ") + what + " to standard output (" +
             (errno ? std::strerror(errno) : "write error") + ")";
    return false;
  }
  return true;
}

/* A closed standard output (">&-") is taken by /dev/null, so that no file
 * the run opens gets its number and the summary; writing to it is then an
 * error. */
void GuardStandardOutput() {
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF) {
    gStdoutOpen = false;
    const int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0 && fd != STDOUT_FILENO)
      close(fd);
  }
}

/* The width of the terminal on fd, or 0 when it is none. */
int TerminalColumns(int fd) {
  winsize ws{};
  return isatty(fd) && ioctl(fd, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

} // namespace

int main(int argc, char **argv) {
  HostOptions options;
  std::string error;
  const ParseOutcome parsed = ParseHostOptions(argc, argv, &options, &error);
  switch (parsed) {
  case ParseOutcome::kHelp:
  case ParseOutcome::kVersion: {
    const bool help = parsed == ParseOutcome::kHelp;
    const std::string text =
        help ? HostUsage(kProgram) : HostVersionText(kProgram, QUINDEL_VERSION);
    if (WriteStandardOutput(text, help ? "the help text" : "the version", &error))
      return 0;
    Complain(error);
    return 1;
  }
  case ParseOutcome::kUsageError:
    Complain(error);
    return 2;
  case ParseOutcome::kRun:
    break;
  }
  if (options.listDevices) {
    if (!BackendDelegate(argc, argv, options, &error)) {
      Complain(error);
      return 1;
    }
    if (WriteStandardOutput(BackendDeviceList(), "the device list", &error))
      return 0;
    Complain(error);
    return 1;
  }
  RunPlan plan;
  if (!BuildRunPlan(options, &plan, &error)) {
    Complain(error);
    return 2;
  }
  if (!BackendDelegate(argc, argv, options, &error)) {
    Complain(error);
    return 1;
  }
  // After the hand-over to the simulation build, so that they come once.
  for (const std::string &warning : plan.warnings)
    Complain(warning);
  GuardStandardOutput();
  signal(SIGPIPE, SIG_IGN);
  WatchSignals();

  const bool toStdout = IsStandardOutput(options.output);
  const bool keepStream = toStdout || IsEmptyFile(options.output);
  const bool keepDump = IsEmptyFile(options.dump);
  CaptureResult result;
  int code = RunCapture(options, plan, &result);
  CaptureSummary &s = result.summary;
  // No empty stream or dump file that this run made stays behind (a failed
  // start, a Ctrl-C before the first frame); the report and the CSV are
  // written only for a capture that started.
  if (!keepStream && RemoveIfEmpty(options.output))
    s.outputs[kStreamOutput].clear();
  if (!keepDump && RemoveIfEmpty(options.dump))
    s.outputs[kDumpOutput].clear();
  if (!options.report.empty() && s.started) {
    if (WriteReport(options.report, result, &error))
      s.outputs[kReportOutput] = options.report;
    else if (s.failure.empty())
      s.failure = error, code = 1;
  }
  if (!s.failure.empty())
    Complain(s.failure);
  std::string summary;
  if (options.json)
    summary = SummaryJson(s);
  else if (!options.quiet && (s.failure.empty() || s.seconds > 0))
    summary = SummaryText(s, TerminalColumns(toStdout ? STDERR_FILENO : STDOUT_FILENO));
  // With the stream on standard output, the summary goes to standard error.
  if (!summary.empty() && toStdout) {
    std::fputs(summary.c_str(), stderr);
  } else if (!summary.empty() && !WriteStandardOutput(summary, "the summary", &error)) {
    Complain(error);
    return 1;
  }
  return code;
}

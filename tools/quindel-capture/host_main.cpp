/*
 * host_main.cpp - quindel-capture: the command line, Ctrl-C, the capture
 * and what is written after it (summary, JSON, report, CSV).
 *
 * Ctrl-C (SIGINT, and SIGTERM alike) stops the capture as a user stop: the
 * signals are blocked in every thread (the mask is set before the library
 * makes any) and one watcher thread waits for them, so that no system call
 * of the library's threads is ever interrupted. A second Ctrl-C while the
 * stop is under way ends the process at once.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "capture_session.h"
#include "host_backend.h"
#include "host_options.h"
#include "sync_report_svg.h"

#ifndef QUINDEL_VERSION
#define QUINDEL_VERSION "unknown"
#endif

namespace {

constexpr const char *kProgram = "quindel-capture";

void Complain(const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

void WatchSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set]() {
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
      if (gStopRequested.exchange(true)) {
        static const char kMessage[] = "\nquindel-capture: interrupted again; quitting\n";
        (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        _exit(130);
      }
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
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) {
    *error = "cannot create the report " + path;
    return false;
  }
  const std::string svg = SyncReportSvg(d);
  const bool written = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
  if (std::fclose(f) != 0 || !written) {
    *error = "cannot write the report " + path;
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  HostOptions options;
  std::string error;
  switch (ParseHostOptions(argc, argv, &options, &error)) {
  case ParseOutcome::kHelp:
    std::fputs(HostUsage(kProgram).c_str(), stdout);
    return 0;
  case ParseOutcome::kVersion:
    std::printf("%s %s\n", kProgram, QUINDEL_VERSION);
    return 0;
  case ParseOutcome::kUsageError:
    Complain(error);
    return 2;
  case ParseOutcome::kRun:
    break;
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
  signal(SIGPIPE, SIG_IGN);
  WatchSignals();

  CaptureResult result;
  int code = RunCapture(options, plan, &result);
  CaptureSummary &s = result.summary;
  if (!options.report.empty()) {
    if (WriteReport(options.report, result, &error))
      s.outputs[kReportOutput] = options.report;
    else if (s.failure.empty())
      s.failure = error, code = 1;
  }
  if (!options.syncCsv.empty()) {
    if (WriteSyncCsv(options.syncCsv, result.points, &error))
      s.outputs[kSyncCsvOutput] = options.syncCsv;
    else if (s.failure.empty())
      s.failure = error, code = 1;
  }
  if (!s.failure.empty())
    Complain(s.failure);
  if (options.json)
    std::fputs(SummaryJson(s).c_str(), stdout);
  else if (!options.quiet && (s.failure.empty() || s.seconds > 0))
    std::fputs(SummaryText(s).c_str(), stdout);
  std::fflush(stdout);
  return code;
}

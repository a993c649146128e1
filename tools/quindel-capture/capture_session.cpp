/*
 * capture_session.cpp - one capture through the exports (see
 * capture_session.h), and the figures that follow from it.
 */
#include "capture_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "audio_log.h"
#include "av_output.h"
#include "device_values.h"
#include "frame_meter.h"
#include "host_backend.h"
#include "host_paths.h"
#include "host_records.h"
#include "level_meter.h"
#include "live_status.h"
#include "log_place.h"
#include "monitor_output.h"
#include "output_files.h"
#include "platform/audio_format.h"
#include "platform/platform.h"
#include "playpcm.h"
#include "quindel.h"
#include "quindel_mux.h"
#include "status_names.h"

std::atomic<bool> gStopRequested{false};

namespace {

/* Frames per millisecond of start-up delay, as the library rounds them. */
constexpr double kStartupFramesPerMs = 0.038281249999999996;
constexpr double kSoundCardBufferMs = kWaveBufferFrames / kFramesPerMs;
constexpr uint32_t kStopWaitMs = 10000;
/* The picture's envelope, at most (two points a pixel column, and more). */
constexpr size_t kSeriesPoints = 4096;
/* Buffers between two drift checks: the correction cycle of the inset. */
constexpr size_t kSoundCardPeriodBuffers = 29;
constexpr size_t kCardPeriodBuffers = 300;

std::string EnvOr(const char *name, const char *fallback) {
  const char *v = std::getenv(name);
  return v && *v ? v : fallback;
}

/* The device of the run, as QUINDEL_WAVEIN or QUINDEL_CARD name it. */
std::string DeviceText(const HostOptions &o, const RunPlan &plan) {
  if (plan.soundCard)
    return WaveInDeviceValue(o.device, BackendDefaultDevice);
  return o.card ? *o.card : EnvOr("QUINDEL_CARD", "tone");
}

/* How long the source takes to fill one buffer, in ms. */
double BufferPeriodMs(const RunPlan &plan) {
  return plan.soundCard ? kSoundCardBufferMs : plan.driverBufferBytes / kBytesPerMs;
}

/* The inserted and dropped counts where this build cannot see the
 * library's counters: exact where the settings leave no adjustment, else
 * from the log's drift records. */
void AdjustFromLog(const HostOptions &o, const RunPlan &plan, const std::string &logPath,
                   CaptureResult *r) {
  CaptureSummary &s = r->summary;
  auto exact = [&](const char *why) {
    s.samplesInserted = 0;
    s.samplesDropped = 0;
    s.adjustNote = why;
    r->adjustNote = std::string("no sample frames inserted or dropped: ") + why;
  };
  if (!plan.soundCard && o.syncOffset == 0)
    return exact("the capture card is adjusted by --sync-offset alone");
  if (plan.settings.Effective(kAdjustAudio) == 0)
    return exact("AdjustAudio is 0");
  if (logPath.empty()) {
    s.adjustNote = plan.record ? "run with --log to count them"
                               : "counted in the log, which a preview does not write";
    r->adjustNote = "insertions, drops and chunk size are read from the diagnostic log: "
                    "run with --log";
    return;
  }
  const std::vector<DriftRecord> records = ReadDriftRecords(logPath);
  if (records.empty())
    return exact("no drift check ran");
  s.samplesInserted = records.back().inserted;
  s.samplesDropped = records.back().dropped;
  s.adjustNote = "as of the last drift check, from AudioErr.txt";
  for (const DriftRecord &d : records)
    r->adjust.push_back({d.atMs, d.inserted, d.dropped, d.chunk});
}

std::string OpenFailure(const RunPlan &plan, int32_t result) {
  if (plan.soundCard)
    return "cannot open the library: its capture memory could not be obtained " + StatusTag(result);
  return "cannot open the library: " + std::to_string(plan.settings.Effective(kAudioBufferCount)) +
         " capture-card buffers of " + std::to_string(plan.driverBufferBytes) +
         " bytes could not be set up " + StatusTag(result);
}

std::string EndFailure(const FrameMeter &meter, int32_t status) {
  if (meter.WriteFailed())
    return "the multiplexer refused a frame: " + meter.WriteError() + " " + StatusTag(status);
  if (status == ERR_MUX)
    return "the multiplexer refused a frame " + StatusTag(status);
  if (status == ERR_CAPTURE_FAILED)
    return "the capture ended in an error stop " + StatusTag(status);
  return "the capture ended with an error " + StatusTag(status);
}

/* A sound card that failed: named, with the rate it delivered at when its
 * clock was wrong (the sample frames it gave over the time it took). */
std::string DeviceFailure(const CaptureSummary &s, int32_t status) {
  if (status == ERR_DEVICE_LOST)
    return "the sound card " + s.device + " stopped delivering " + StatusTag(status);
  const double seconds = s.seconds > 0.001 ? s.seconds : 0.001;
  const double rate = static_cast<double>(s.framesEncoded) * 1152 / seconds;
  return "the sound card " + s.device + " delivered about " +
         std::to_string(static_cast<long long>(rate)) +
         " sample frames a second where 44100 were asked for " + StatusTag(status);
}

/* One capture's parts, from the outputs opened to the figures taken; each
 * step below fills its part and the next one reads it. */
struct Session {
  const HostOptions &o;
  const RunPlan &plan;
  CaptureResult *r;
  CaptureSummary &s;
  LogPlace log;
  unsigned char stream = 0;
  AvOutput av;
  FILE *out = nullptr;
  FrameMeter meter;
  std::optional<LevelMeter> levels;
  bool showStatus = false;
  MonitorOutput monitor;
  HostOpenRecords records;
  PlatHandle ended = nullptr;
  double t0 = 0;
  int32_t added = ERR_NONE;
  bool endedByItself = false;
  bool stopped = false;
  bool reported = false;
  int32_t inserted = 0, dropped = 0;
  AdjustCounters counters;
  bool outputClosed = true;

  Session(const HostOptions &options, const RunPlan &runPlan, CaptureResult *result)
      : o(options), plan(runPlan), r(result), s(result->summary) {}

  /* A failed step: its message and status, the log that a failed start may
   * have written moved into place. */
  int Fail(const std::string &message, int32_t status) {
    s.failure = message;
    s.status = status;
    std::string written;
    if (!log.folder.empty() && FinishLog(&log, &written, &s.logNote))
      s.outputs[kLogOutput] = written;
    BackendFinish();
    return 1;
  }

  /* Detaches the meter and closes the stream file and the container;
   * false when one of them could not be written to the end. */
  bool CloseOutput() {
    MxSetStreamCallback(stream, nullptr, nullptr);
    const bool closed = !out || std::fclose(out) == 0;
    out = nullptr;
    return av.Close() && closed;
  }

  bool OpenOutputs(std::string *error);
  bool OpenLibrary(int *code);
  bool StartRecording(int *code);
  void RunUntilEnd();
  void StopRecording();
  int Report();
};

/* The container or the stream file, and the meter that every frame passes. */
bool Session::OpenOutputs(std::string *error) {
  s.simulated = BackendSimulated();
  s.soundCard = plan.soundCard;
  s.device = DeviceText(o, plan);
  s.bitRate = o.bitRate;
  s.targetSeconds = o.seconds;
  s.listening = plan.playPcm && (o.monitor || o.preview);
  stream = static_cast<unsigned char>(o.muxStream);
  RouteLibavMessages(o.quiet);
  if (!av.Open(o, stream, error)) {
    av.Close();
    return false;
  }
  if (IsStandardOutput(o.output))
    out = stdout;
  else if (!o.output.empty() && av.ForwardStream() < 0 &&
           !(out = std::fopen(o.output.c_str(), "wb"))) {
    *error = "cannot create the output file " + o.output + " (" + std::strerror(errno) + ")";
    return false;
  }
  FrameMeterConfig mc;
  mc.output = out;
  mc.forwardStream = av.ForwardStream();
  mc.outputPath = o.output;
  mc.silentFrame = LoadSilentFrame(o.bitRate);
  mc.gapMs = std::min(100.0, BufferPeriodMs(plan) / 2);
  if (plan.soundCard && o.startDelayMs < 0)
    mc.skippedFrames = -static_cast<int64_t>(o.startDelayMs * kStartupFramesPerMs);
  mc.nowMs = BackendNowMs;
  mc.counters = BackendCounters;
  mc.heldFrames = PlatGetHeldFrames;
  showStatus = isatty(STDERR_FILENO) && !o.quiet;
  if (showStatus)
    levels.emplace();
  mc.levels = levels ? &*levels : nullptr;
  mc.csvPath = o.syncCsv;
  if (!o.report.empty()) {
    mc.seriesPoints = kSeriesPoints;
    mc.insetPoints = 2 * (plan.soundCard ? kSoundCardPeriodBuffers : kCardPeriodBuffers) + 2;
  }
  meter.Configure(mc);
  MxSetStreamCallback(stream, FrameMeter::Deliver, &meter);
  return true;
}

/* The backend, the monitor's output, the log's folder, then QUINDEL_Open. */
bool Session::OpenLibrary(int *code) {
  std::string error;
  if (!BackendPrepare(o, plan, &error)) {
    CloseOutput();
    *code = Fail(error, 0);
    return false;
  }
  if (s.listening) {
    monitor = FindMonitorOutput(o.playback);
    s.monitorOutput = monitor.output;
    if (!monitor.plays) {
      s.monitorNote = "nothing played: " + monitor.output + " did not open";
      std::fprintf(stderr, "quindel-capture: %s\n", monitor.problem.c_str());
    }
  }
  if (plan.logExpected) {
    log.path = plan.logPath;
    log.chosen = !o.logPath.empty();
    if (!PrepareLogFolder(&log, HostDirectory(), &error)) {
      CloseOutput();
      *code = Fail(error, 0);
      return false;
    }
    BackendUseHostFolder(log.folder);
  }
  records.open.byMuxStream = stream;
  const int32_t opened = QUINDEL_Open(&records.open);
  BackendOpened();
  if (opened != ERR_NONE) {
    QUINDEL_Close();
    CloseOutput();
    *code = Fail(OpenFailure(plan, opened), opened);
    return false;
  }
  return true;
}

/* QUINDEL_StartCapture, the monitor, the capture card's buffers and the
 * host's event; the meter's and the video's clocks start with recording. */
bool Session::StartRecording(int *code) {
  ended = PlatCreateEvent();
  StartParams start{};
  start.bRecord = plan.record ? 1 : 0;
  start.iBitRate = o.bitRate;
  start.iStartDelay = o.startDelayMs;
  start.iSyncOffset = o.syncOffset;
  start.bMuxEnable = 1;
  start.pszDumpFile = o.dump.empty() ? nullptr : o.dump.c_str();
  const int32_t started = QUINDEL_StartCapture(&start);
  if (started != ERR_NONE) {
    QUINDEL_Close();
    PlatCloseHandle(ended);
    CloseOutput();
    if (started == ERR_DUMP_OPEN)
      *code = Fail("cannot create the dump file " + o.dump + " " + StatusTag(started), started);
    else
      *code = Fail("cannot start the sound card " + DeviceText(o, plan) + " " + StatusTag(started),
                   started);
    return false;
  }
  s.started = true;
  // Recording starts with the device (inside StartCapture), or with the
  // first buffer the capture card takes.
  t0 = BackendNowMs();
  meter.StartClock(t0);
  av.RecordingStarted(t0);
  if (o.monitor)
    QUINDEL_StartPlayPCM();
  if (!plan.soundCard)
    added = QUINDEL_AddBuffers();
  QUINDEL_StartWaitEvent(ended);
  return true;
}

/* The status line, until the run's length has passed, a stop was asked
 * for or the library ended the capture itself. */
void Session::RunUntilEnd() {
  LiveStatus live(showStatus, s.simulated, o.seconds);
  LiveFigures figures;
  figures.meter = &meter;
  figures.levels = levels ? &*levels : nullptr;
  const double lengthMs = o.seconds * 1000;
  const PlatHandle stopWake = BackendStopWake();
  while (added == ERR_NONE) {
    const double elapsed = BackendNowMs() - t0;
    figures.elapsedMs = elapsed;
    // The file's own size: a container's holds more than the audio frames.
    struct stat st;
    if (showStatus && !o.output.empty() && !IsStandardOutput(o.output) &&
        stat(o.output.c_str(), &st) == 0)
      figures.outputBytes = static_cast<uint64_t>(st.st_size);
    if (s.listening)
      figures.monitorPlayed = monitor.plays ? PLAYPCM_GetPosition() / kFrameSamples : 0;
    if (av.HasVideo())
      figures.videoDropped = av.DroppedNow();
    live.Update(figures);
    if (elapsed >= lengthMs || gStopRequested.load())
      break;
    const double wait =
        std::min<double>(BackendWaitStepMs(showStatus), std::ceil(lengthMs - elapsed));
    const PlatHandle waits[2] = {ended, stopWake};
    if (PlatWaitForMultipleObjects(stopWake ? 2 : 1, waits,
                                   static_cast<uint32_t>(std::max(wait, 1.0))) ==
        PLAT_WAIT_OBJECT_0) {
      endedByItself = true;
      break;
    }
  }
  live.Clear();
}

/* A user stop unless the capture ended itself, a bounded wait for its end,
 * the counters, then QUINDEL_Close and the outputs closed. */
void Session::StopRecording() {
  av.StopVideo();
  s.seconds = (BackendNowMs() - t0) / 1000;
  s.interrupted = gStopRequested.load() && !endedByItself;
  stopped = endedByItself;
  if (!endedByItself) {
    meter.StopAsked();
    QUINDEL_UserStopWaitEvent();
    stopped = PlatWaitForSingleObject(ended, kStopWaitMs) == PLAT_WAIT_OBJECT_0;
  }
  s.status = records.status;
  if (s.listening)
    s.monitorPlayed = monitor.plays ? PLAYPCM_GetPosition() / kFrameSamples : 0;
  s.monitorSkipped = s.listening ? BackendMonitorSkipped() : std::nullopt;
  counters = BackendCounters();
  reported = PlatGetCaptureCounts(&inserted, &dropped) != 0;
  meter.Finish();
  QUINDEL_Close();
  PlatCloseHandle(ended);
  outputClosed = CloseOutput();
  BackendFinish();
}

/* The summary's figures, the outputs written, and the first failure. */
int Session::Report() {
  if (av.HasVideo()) {
    s.videoWritten = av.VideoWritten();
    s.videoDropped = av.VideoDropped();
  }
  s.framesSilent = meter.SilentFrames();
  s.framesEncoded = meter.Frames() - meter.SilentFrames();
  s.startupFrames = meter.StartupFrames();
  const double bufferFrames =
      plan.soundCard ? kWaveBufferFrames : plan.driverBufferBytes / double{kSampleFrameBytes};
  r->periodFrames = (plan.soundCard ? kSoundCardPeriodBuffers : kCardPeriodBuffers) * bufferFrames;
  r->bufferFrames = bufferFrames;
  r->points = meter.Series();
  r->inset = meter.RecentPoints();
  if (meter.PointCount() > 0) {
    s.syncFinalMs = meter.LastPoint().errorMs;
    s.syncMaxMs = meter.LargestPoint().errorMs;
  }
  std::string csvError;
  if (!o.syncCsv.empty()) {
    if (meter.CloseCsv(&csvError))
      s.outputs[kSyncCsvOutput] = o.syncCsv;
  }
  s.outputs[kStreamOutput] = av.Removed() ? "" : o.output;
  s.outputs[kDumpOutput] = o.dump;
  std::string logPath;
  if (plan.logExpected && FinishLog(&log, &logPath, &s.logNote))
    s.outputs[kLogOutput] = logPath;
  const bool logWritten = !logPath.empty();
  if (counters.known) {
    for (const SyncPoint &p : r->points)
      r->adjust.push_back({p.atMs, p.counters.inserted, p.counters.dropped, p.counters.chunk});
  } else {
    AdjustFromLog(o, plan, logWritten ? logPath : "", r);
  }
  // The exact counts, which the library reports to the platform as the
  // capture ends (platform.h), with or without the log.
  if (stopped && reported) {
    s.samplesInserted = inserted;
    s.samplesDropped = dropped;
    s.adjustNote.clear();
  }

  const int32_t status = records.status;
  if (added != ERR_NONE) {
    s.failure = "the capture card did not take the buffers " + StatusTag(added);
    s.status = added;
  } else if (!stopped) {
    s.failure = "the capture did not end within " + std::to_string(kStopWaitMs / 1000) +
                " s of the stop " + StatusTag(status);
  } else if (status == ERR_DUMP_WRITE) {
    s.failure = "cannot write the dump file " + o.dump + " (" + WriteFailureCause(o.dump) + ") " +
                StatusTag(status);
  } else if (status == ERR_DEVICE_LOST || status == ERR_DEVICE_CLOCK) {
    s.failure = DeviceFailure(s, status);
  } else if (status != ERR_NONE) {
    s.failure = EndFailure(meter, status);
  } else if (!av.VideoError().empty()) {
    s.failure = "the video of " + o.output + " failed: " + av.VideoError();
  } else if (!outputClosed) {
    const std::string why = av.Failure();
    s.failure = "cannot write the output file " + o.output + " (" +
                (why.empty() ? std::strerror(errno) : why) + ")";
  } else if (!csvError.empty()) {
    s.failure = csvError;
  }
  return s.failure.empty() ? 0 : 1;
}

} // namespace

int RunCapture(const HostOptions &o, const RunPlan &plan, CaptureResult *r) {
  Session session(o, plan, r);
  std::string error;
  if (!session.OpenOutputs(&error))
    return session.Fail(error, 0);
  int code = 0;
  if (!session.OpenLibrary(&code) || !session.StartRecording(&code))
    return code;
  session.RunUntilEnd();
  session.StopRecording();
  return session.Report();
}

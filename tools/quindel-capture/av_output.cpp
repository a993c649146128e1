/*
 * av_output.cpp - the container output of -o and its video (see
 * av_output.h).
 */
#include "av_output.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "quindel_mux.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
}

namespace {

bool gQuietLibav = false;

/* libavutil's log functions. The command links no libav library (the
 * container writer and the camera are modules loaded when a run uses
 * them), so they are looked up in libavutil, loaded here when a run names
 * a container: the modules then use this same copy. */
struct AvLog {
  decltype(&av_log_get_level) getLevel = nullptr;
  decltype(&av_log_set_level) setLevel = nullptr;
  decltype(&av_log_set_callback) setCallback = nullptr;
};

const AvLog *LoadAvLog() {
  static const AvLog log = [] {
    AvLog l;
    void *avutil =
        dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (avutil) {
      l.getLevel = reinterpret_cast<decltype(l.getLevel)>(dlsym(avutil, "av_log_get_level"));
      l.setLevel = reinterpret_cast<decltype(l.setLevel)>(dlsym(avutil, "av_log_set_level"));
      l.setCallback =
          reinterpret_cast<decltype(l.setCallback)>(dlsym(avutil, "av_log_set_callback"));
    }
    return l;
  }();
  return log.getLevel && log.setLevel && log.setCallback ? &log : nullptr;
}

/* libav's lines as the command's: its program name, the part of libav
 * that speaks, and the text; one line at a time from any thread. */
void AvLogToMessages(void *context, int level, const char *format, va_list args) {
  const AvLog *log = LoadAvLog();
  if (gQuietLibav || !log || level > log->getLevel())
    return;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  static std::string pending; // a line libav writes in pieces
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  if (pending.empty()) {
    const AVClass *item = context ? *static_cast<AVClass **>(context) : nullptr;
    pending = item ? std::string(item->item_name(context)) + ": " : "";
  }
  pending += text;
  if (pending.empty() || pending.back() != '\n')
    return;
  std::fprintf(stderr, "quindel-capture: %s", pending.c_str());
  pending.clear();
}

/* libav's messages through AvLogToMessages, from the first container on. */
void HookLibavMessages() {
  if (const AvLog *log = LoadAvLog()) {
    log->setLevel(AV_LOG_ERROR);
    log->setCallback(AvLogToMessages);
  }
}

} // namespace

void RouteLibavMessages(bool quiet) {
  gQuietLibav = quiet;
}

bool AvOutput::Open(const HostOptions &o, unsigned char libraryStream, std::string *error) {
  if (o.output.empty() || !IsContainerPath(o.output))
    return true;
  HookLibavMessages();
  stream_ = static_cast<unsigned char>(libraryStream + 1);
  path_ = o.output;
  if (MxSetStreamFile(stream_, o.output.c_str()) != MX_OK) {
    *error = "cannot create the output file " + o.output;
    const std::string why = Failure();
    if (!why.empty())
      *error += " (" + why + ")";
    return false;
  }
  open_ = true;
  if (!o.video)
    return true;
  VideoFeedConfig config;
  std::string choiceError;
  if (!ParseVideoChoice(*o.video, &config.choice, &choiceError)) {
    *error = choiceError;
    return false;
  }
  config.width = o.videoWidth;
  config.height = o.videoHeight;
  config.fps = o.fps;
  config.fpsDenominator = o.fpsDenominator;
  config.stream = stream_;
  const MxVideoFormat format{o.videoWidth, o.videoHeight, o.fps, o.fpsDenominator};
  if (MxSetStreamVideo(stream_, &format) != MX_OK) {
    *error = "the container " + o.output + " cannot take video of " + std::to_string(o.videoWidth) +
             "x" + std::to_string(o.videoHeight) + " at " + FrameRateText(o.fps, o.fpsDenominator) +
             " frames a second" +
             (TakesAnyFrameRate(o.output)
                  ? ""
                  : " (MPEG-2 video: 23.976, 24, 25, 29.97, 30, 50, 59.94 or 60)");
    return false;
  }
  if (!feed_.Prepare(config, error))
    return false;
  video_ = true;
  return true;
}

void AvOutput::RecordingStarted(double t0Ms) {
  if (!open_)
    return;
  MxSetRecordingStart(stream_, std::llround(t0Ms * 1000));
  if (video_) {
    feed_.Start(t0Ms);
    started_ = true;
  }
}

void AvOutput::StopVideo() {
  if (started_)
    feed_.Stop();
  started_ = false;
}

uint64_t AvOutput::DroppedNow() const {
  uint64_t dropped = 0;
  if (video_)
    MxGetVideoStats(stream_, nullptr, &dropped);
  return dropped;
}

std::string AvOutput::Failure() const {
  if (!failure_.empty())
    return failure_;
  char text[256] = {};
  MxGetStreamError(stream_, text, sizeof text);
  return text;
}

bool AvOutput::Close() {
  if (!open_)
    return true;
  StopVideo();
  uint64_t buffers = 0;
  MxGetStreamStats(stream_, nullptr, &buffers);
  failure_ = Failure();
  open_ = false;
  const bool closed = MxCloseStream(stream_) == MX_OK;
  // After the close: the pictures past the sound's end are not written.
  MxGetVideoStats(stream_, &written_, &dropped_);
  if (buffers == 0 && written_ == 0)
    removed_ = unlink(path_.c_str()) == 0;
  return closed;
}

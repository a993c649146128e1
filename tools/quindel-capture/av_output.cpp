/*
 * av_output.cpp - the container output of -o and its video (see
 * av_output.h).
 */
#include "av_output.h"

#include <cmath>

#include "quindel_mux.h"

bool AvOutput::Open(const HostOptions &o, unsigned char libraryStream, std::string *error) {
  if (o.output.empty() || !IsContainerPath(o.output))
    return true;
  stream_ = static_cast<unsigned char>(libraryStream + 1);
  if (MxSetStreamFile(stream_, o.output.c_str()) != MX_OK) {
    *error = "cannot create the output file " + o.output;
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
  config.stream = stream_;
  const MxVideoFormat format{o.videoWidth, o.videoHeight, o.fps};
  if (MxSetStreamVideo(stream_, &format) != MX_OK) {
    *error = "the container " + o.output + " cannot take video of " + std::to_string(o.videoWidth) +
             "x" + std::to_string(o.videoHeight) + " at " + std::to_string(o.fps) +
             " frames a second" +
             (IsMatroskaPath(o.output) ? "" : " (MPEG-2 video: 24, 25, 30, 50 or 60)");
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

bool AvOutput::Close() {
  if (!open_)
    return true;
  StopVideo();
  MxGetVideoStats(stream_, &written_, &dropped_);
  open_ = false;
  return MxCloseStream(stream_) == MX_OK;
}

/*
 * av_output.h - -o as a container with video: the multiplexer library
 * writes the file (.mpg, .ts, .mkv) on a stream of its own, the one after
 * the library's, and the frame meter, the library's output, hands every
 * frame on to it; --video feeds that stream's pictures.
 *
 * Order: Open before QUINDEL_Open (the file is created and the video
 * declared before the first frame); RecordingStarted when StartCapture has
 * returned (the moment both timelines count from, and the video starts);
 * StopVideo when the run's length has passed; Close after QUINDEL_Close.
 */
#ifndef QUINDEL_CAPTURE_AV_OUTPUT_H
#define QUINDEL_CAPTURE_AV_OUTPUT_H

#include <cstdint>
#include <string>

#include "host_options.h"
#include "video_feed.h"

class AvOutput {
public:
  /* Nothing to do unless -o names a container; false with *error. */
  bool Open(const HostOptions &options, unsigned char libraryStream, std::string *error);
  /* The stream the meter hands the frames to, or -1 (no container). */
  int ForwardStream() const { return open_ ? stream_ : -1; }
  void RecordingStarted(double t0Ms);
  void StopVideo();
  /* Finishes the file: false when it could not be written whole. */
  bool Close();

  bool HasVideo() const { return video_; }
  uint64_t VideoWritten() const { return written_; }
  uint64_t VideoDropped() const { return dropped_; }
  const std::string &VideoError() const { return feed_.Error(); }

private:
  bool open_ = false, video_ = false, started_ = false;
  unsigned char stream_ = 0;
  uint64_t written_ = 0, dropped_ = 0;
  VideoFeed feed_;
};

#endif

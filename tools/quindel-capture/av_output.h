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
 * A container that took nothing (a start that failed) is removed at
 * Close: a file of a header alone plays nowhere.
 *
 * libav's own messages (a camera that does not open, a muxer's warning)
 * become the command's: "quindel-capture: video4linux2,v4l2: ...", at
 * libav's error level, none of them with -q.
 */
#ifndef QUINDEL_CAPTURE_AV_OUTPUT_H
#define QUINDEL_CAPTURE_AV_OUTPUT_H

#include <cstdint>
#include <string>

#include "host_options.h"
#include "video_feed.h"

/* libav's messages through the command's (none with quiet), from the first
 * container on. */
void RouteLibavMessages(bool quiet);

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
  /* The slots no picture filled so far, while recording. */
  uint64_t DroppedNow() const;
  const std::string &VideoError() const { return feed_.Error(); }
  /* Why the container failed, in the multiplexer's words; empty if it has
   * not. */
  std::string Failure() const;
  /* Close removed the file: it took nothing. */
  bool Removed() const { return removed_; }

private:
  bool open_ = false, video_ = false, started_ = false, removed_ = false;
  unsigned char stream_ = 0;
  std::string path_;
  std::string failure_; // kept at Close
  uint64_t written_ = 0, dropped_ = 0;
  VideoFeed feed_;
};

#endif

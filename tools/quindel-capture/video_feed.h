/*
 * video_feed.h - the video of a run: a thread that takes a picture from
 * the --video source at every frame time of the run's clock (or whenever
 * the camera has one) and hands it to the multiplexer's container with
 * its capture time (MxAddVideoFrame).
 *
 * Frame times: the synthetic sources take picture n at n / rate after
 * recording started, on the run's clock (the wall clock, or the simulated
 * one, where the thread sleeps in virtual time); each picture is stamped
 * with the clock's reading when it was taken. A camera's picture is
 * stamped when it arrives.
 */
#ifndef QUINDEL_CAPTURE_VIDEO_FEED_H
#define QUINDEL_CAPTURE_VIDEO_FEED_H

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "video_source.h"

struct VideoFeedConfig {
  VideoChoice choice;
  uint32_t width = 352, height = 288, fps = 25;
  uint32_t fpsDenominator = 1; // frames a second: fps / fpsDenominator
  unsigned char stream = 0;    // the container's multiplexer stream
};

class VideoFeed {
public:
  ~VideoFeed();
  /* Opens the camera, if the source is one: false with *error. */
  bool Prepare(const VideoFeedConfig &config, std::string *error);
  /* Recording started at t0Ms of the run's clock: the thread starts. */
  void Start(double t0Ms);
  /* Ends the thread (letting the run's clock pass while it finishes). */
  void Stop();
  /* The source's or the multiplexer's failure, once stopped; empty if none. */
  const std::string &Error() const { return error_; }

private:
  void Run();
  bool Hand(double nowMs);

  VideoFeedConfig config_;
  std::unique_ptr<Camera> camera_;
  Picture picture_;
  double t0Ms_ = 0;
  int64_t previousNs_ = -1;
  uint64_t taken_ = 0;
  std::atomic<bool> stop_{false}, running_{false}, ended_{false};
  std::thread thread_;
  std::string error_;
};

#endif

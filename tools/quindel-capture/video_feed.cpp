/*
 * video_feed.cpp - the thread that feeds the container's video (see
 * video_feed.h).
 */
#include "video_feed.h"

#include <algorithm>
#include <cmath>

#include "host_backend.h"
#include "platform/platform.h"
#include "quindel_mux.h"

VideoFeed::~VideoFeed() {
  Stop();
}

bool VideoFeed::Prepare(const VideoFeedConfig &config, std::string *error) {
  config_ = config;
  picture_.Resize(config.width, config.height);
  if (config.choice.kind != VideoKind::kCamera)
    return true;
  camera_ = OpenCamera(config.choice.device, config.width, config.height, config.fps,
                       config.fpsDenominator, &stop_, error);
  return camera_ != nullptr;
}

void VideoFeed::Start(double t0Ms) {
  t0Ms_ = t0Ms;
  thread_ = std::thread([this] { Run(); });
  // The simulated clock must know the thread before it lets time pass.
  while (!running_.load())
    std::this_thread::yield();
}

void VideoFeed::Stop() {
  if (!thread_.joinable())
    return;
  stop_.store(true);
  while (!ended_.load())
    BackendSleepUntilMs(BackendNowMs() + 1);
  thread_.join();
}

bool VideoFeed::Hand(double nowMs) {
  // In whole nanoseconds of the clock, so that a frame taken on a multiple
  // of the clap's period is no rounding error away from it.
  const int64_t atNs = std::llround(nowMs * 1e6) - std::llround(t0Ms_ * 1e6);
  switch (config_.choice.kind) {
  case VideoKind::kTestSource:
    DrawTestPicture(&picture_, taken_);
    break;
  case VideoKind::kClap: {
    const auto every = static_cast<int64_t>(std::llround(config_.choice.clapEverySeconds * 1e9));
    const bool white = IsClapFrame(atNs, previousNs_, every);
    picture_.Fill(white ? 235 : 16, 128, 128);
    break;
  }
  case VideoKind::kCamera:
    break; // read already
  }
  previousNs_ = atNs;
  ++taken_;
  MxVideoFrame frame{};
  frame.planes[0] = picture_.y.data();
  frame.planes[1] = picture_.cb.data();
  frame.planes[2] = picture_.cr.data();
  frame.strides[0] = static_cast<int32_t>(picture_.width);
  frame.strides[1] = frame.strides[2] = static_cast<int32_t>(picture_.width / 2);
  frame.captureUs = std::llround(nowMs * 1000);
  const MxMessage r = MxAddVideoFrame(config_.stream, &frame);
  if (r == MX_OK || r == MX_DROPPED)
    return true;
  error_ = "the multiplexer refused a picture (" + std::to_string(r) + ")";
  return false;
}

void VideoFeed::Run() {
  PlatGetTickCount(); // known to the platform from here on
  running_.store(true);
  const double frameMs = 1000.0 * std::max<uint32_t>(config_.fpsDenominator, 1) / config_.fps;
  for (uint64_t n = 0; !stop_.load(); ++n) {
    if (camera_) {
      std::string error;
      if (!camera_->Read(&picture_, &error)) {
        if (!stop_.load())
          error_ = error; // a read cut short by the stop is no failure
        break;
      }
    } else {
      BackendSleepUntilMs(t0Ms_ + static_cast<double>(n) * frameMs);
      if (stop_.load())
        break;
    }
    if (!Hand(BackendNowMs()))
      break;
  }
  ended_.store(true);
}

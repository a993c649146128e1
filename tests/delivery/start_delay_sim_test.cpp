/*
 * start_delay_sim_test.cpp - whole sound-card recordings on the simulated
 * clock with a start-up delay: with delivery on the silent frames go out
 * ahead of the audio, with delivery off (the dump file only) there are none
 * to send; either way every captured sample frame reaches the encoder.
 */
#include <gtest/gtest.h>

#include "capture_run.h"

namespace {

TEST(StartDelaySim, EveryCapturedFrameIsEncodedWithOrWithoutDelivery) {
  for (int32_t muxEnable : {1, 0}) {
    SimCaptureOptions opt;
    opt.seconds = 10;
    opt.startDelayMs = 1000; // 38 silent frames
    opt.muxEnable = muxEnable;
    const SimCaptureResult r = SimRunCapture(opt);
    ASSERT_EQ(r.startResult, 0) << muxEnable;
    EXPECT_TRUE(r.stopped) << muxEnable;
    EXPECT_EQ(r.status, 0) << muxEnable;
    const SyncReport &s = r.sync;
    EXPECT_GT(s.capturedFrames, 400000u) << muxEnable;
    EXPECT_EQ(s.Unaccounted(), 0) << "delivery " << muxEnable << ": captured " << s.capturedFrames
                                  << ", encoded " << s.encodedFrames;
  }
}

} // namespace

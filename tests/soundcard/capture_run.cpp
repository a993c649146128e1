/*
 * capture_run.cpp - the capture of capture_run.h.
 */
#include "soundcard/capture_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "encoder/mp2_check.h"
#include "platform/platform.h"
#include "quindel.h"
#include "quindel_mux.h"

namespace capture {
namespace {

// A file that is missing or cannot be opened reads as an empty vector, with no failure raised
// here; the size checks of the caller have to notice it.
std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

Result Run(const std::string &dir, const Options &options) {
  Result result;
  std::filesystem::create_directories(dir);
  const std::string dumpPath = dir + "/dump.mp2";
  const std::string muxPath = dir + "/mux.mp2";

  int32_t status = -1;
  uint32_t threadId = 0;
  uint32_t channel = 0;
  OpenParams open{};
  open.pStatus = &status;
  open.pThreadId = &threadId;
  open.pChannel = &channel;
  open.byMuxStream = 0;
  EXPECT_EQ(QUINDEL_Open(&open), 0);
  EXPECT_EQ(MxSetStreamFile(0, muxPath.c_str()), MX_OK);

  StartParams start{};
  start.bRecord = 1;
  start.iBitRate = options.bitRate;
  start.iStartDelay = options.startDelayMs;
  start.bMuxEnable = 1;
  start.pszDumpFile = dumpPath.c_str();
  result.startResult = QUINDEL_StartCapture(&start);
  // Taken after StartCapture has returned, so the time spent starting up is not part of
  // recordedMs.
  const uint32_t started = PlatGetTickCount();
  if (result.startResult == 0) {
    PlatHandle event = PlatCreateEvent();
    QUINDEL_StartWaitEvent(event);
    PlatSleep(options.recordMs);
    result.recordedMs = PlatGetTickCount() - started;
    QUINDEL_UserStopWaitEvent();
    // The wait is bounded at 10 seconds, so a capture that never signals the event gives eventSet
    // false instead of hanging the test.
    result.eventSet = PlatWaitForSingleObject(event, 10000) == PLAT_WAIT_OBJECT_0;
    QUINDEL_Close();
    PlatCloseHandle(event);
  } else {
    QUINDEL_Close();
  }
  // Read only after Close, on both paths, so that a status set during the shutdown is included.
  result.status = status;
  MxSetStreamFile(0, nullptr);
  result.dump = ReadFile(dumpPath);
  result.mux = ReadFile(muxPath);
  return result;
}

// Steps from header to header by the length each one gives. A frame cut off at the end is not
// counted: 1000 bytes of 418-byte frames reach 418, 836 and 1254, which makes 2.
size_t CountFrames(const std::vector<uint8_t> &stream) {
  size_t frames = 0;
  for (size_t at = 0; at + 4 <= stream.size();) {
    mp2::FrameHeader h = mp2::ParseHeader(stream.data() + at);
    if (!h.valid || h.bytes <= 0)
      return frames; // not a stream of whole frames
    at += static_cast<size_t>(h.bytes);
    if (at <= stream.size())
      ++frames;
  }
  return frames;
}

double CrossingsPerSecond(const std::vector<int16_t> &pcm, size_t from, size_t to) {
  size_t crossings = 0;
  // The samples are interleaved, so 2 * i is the left one of sample frame i. Zero counts as
  // positive. A 440 Hz tone changes sign twice a period, which gives 880.
  for (size_t i = from + 1; i < to && 2 * i < pcm.size(); ++i)
    crossings += (pcm[2 * i] >= 0) != (pcm[2 * (i - 1)] >= 0);
  return to > from ? crossings * 44100.0 / static_cast<double>(to - from) : 0.0;
}

} // namespace capture

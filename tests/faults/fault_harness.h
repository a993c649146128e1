/*
 * fault_harness.h - one whole capture as a host runs it, with a failure
 * armed somewhere along the way, and the checks that every failure must
 * pass whatever it is.
 *
 * The library runs on the POSIX platform with the fault injector, the POSIX
 * wave input playing a tone (sound-card mode) or the fake capture-card
 * driver (driver mode), and the fake encoder, multiplexer and playback
 * library, whose results a row may script (fakes::Script). The link seams
 * of seams.h speed up the clock and watch the files.
 *
 * A run: Open; StartCapture; in driver mode the host hands the buffers to
 * the driver; StartWaitEvent; the host lets the capture run until the
 * encoder has seen a few frames (or the capture has ended by itself, or a
 * short while when no data is expected); a stop; the wait for the host's
 * event; Close. Every call is timed, and a watchdog ends the process with
 * the row's name if one of them does not return.
 */
#ifndef QUINDEL_TESTS_FAULTS_FAULT_HARNESS_H
#define QUINDEL_TESTS_FAULTS_FAULT_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quindel.h"

namespace faults {

enum class Source { SoundCard, Driver };

/* What the host asks for. */
struct Scenario {
  Source source = Source::SoundCard;
  bool monitor = false;                   // PlayPCM 1: the 500 monitor blocks at Open
  bool log = false;                       // DumpAudioData 1 and a recording: "AudioErr.txt"
  bool dump = true;                       // a dump file
  int32_t startDelayMs = 0;               // StartParams.iStartDelay
  bool lostTime = false;                  // sound card: the clock jumps 1000 ms after the start
  bool expectData = true;                 // captured audio is expected to reach the encoder
  int frames = 4;                         // encoded frames to wait for before the stop
  int driverBuffers = 30;                 // driver mode: buffers the fake driver completes
  bool errorStop = false;                 // the host stops with QUINDEL_ErrorStopWaitEvent
  std::vector<std::string> extraSettings; // more registry value lines
};

/* What happened. */
struct Outcome {
  int32_t open = -1;
  int32_t start = -1;
  int32_t addBuffers = -1; // driver mode
  uint32_t lostData = 0;   // QUINDEL_AudioLostData during the capture (driver mode)
  bool hostEventSet = false;
  int32_t status = -1;           // the host's status variable after the end
  size_t encoded = 0;            // ENCODER_EncodeFrame calls
  size_t muxCalls = 0;           // MxAddBuffer calls
  std::vector<int64_t> muxBytes; // the length of every MxAddBuffer
  long dumpBytes = -1;           // size of the dump file after the end; -1 for none
  bool logExists = false;        // "AudioErr.txt" exists after the end
  double slowestCallMs = 0;      // the longest single call of the host
  std::string slowestCall;
};

/* The settings file's lines for a scenario (FromSoundCard, PlayPCM,
 * DumpAudioData and the extra lines). */
std::vector<std::string> SettingsFor(const Scenario &s);
std::string Dword(const char *name, uint32_t value);

class FaultTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /* Writes the settings file; a run calls it itself. */
  void WriteSettings(const std::vector<std::string> &values);
  /* Runs one capture; arm (if any) runs right before the Open, after the
   * host has made its own event. The settings file is written from the
   * scenario unless keepSettings (the caller wrote it). */
  Outcome Run(const Scenario &s, const std::function<void()> &arm = {}, bool keepSettings = false);
  /* Empty when nothing of the run is left: no event, thread, global block,
   * registry key or wave-input device of the platform, no file descriptor
   * beyond those open before the test, no watched stream, the encoder
   * closed as often as it was opened and the playback library too. Waits a
   * little for the worker's own end. */
  std::string Leaks();
  /* A clean capture after the faulted one: no fault armed, fresh fakes. */
  void ExpectUsableAgain(Source source);

  std::string dir_;  // the host directory of this test
  std::string dump_; // the dump file's path
  std::string registry_;
  int baselineFds_ = 0;
};

/* Open file descriptors of this process (/proc/self/fd). */
int OpenFds();

} // namespace faults

#endif

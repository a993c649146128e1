/*
 * soak_meter.h - the sync meter of the soak, in constant memory: where
 * every captured sample frame went and how far the audio that left the
 * framer is from the wall clock, kept as running figures instead of a
 * series.
 *
 * It watches the simulated sound card (SimSetWaveObserver) and counts the
 * frames that reach ENCODER_EncodeFrame (the soak's executable wraps that
 * symbol). The error is taken, as by the sync meter of the simulated
 * platform, each time a captured buffer has passed through the framer:
 * frames out (encoded plus held) less 44.1 per virtual millisecond from the
 * start of recording to that buffer's completion.
 */
#ifndef QUINDEL_TESTS_SOAK_SOAK_METER_H
#define QUINDEL_TESTS_SOAK_SOAK_METER_H

#include <cstdint>

struct SoakFigures {
  uint64_t buffers = 0;        // captured buffers processed
  uint64_t capturedFrames = 0; // in those buffers
  uint64_t encodedFrames = 0;  // reached the encoder as captured audio
  int64_t heldFrames = 0;      // in the accumulation block now
  int64_t insertedFrames = 0;
  int64_t droppedFrames = 0;
  double lastErrorMs = 0;           // at the latest buffer
  double maxAbsErrorMs = 0;         // from the first controller run on
  double maxAbsErrorMsInWindow = 0; // since the last SoakMeterNewWindow
  int64_t Unaccounted() const {
    return static_cast<int64_t>(capturedFrames) -
           (static_cast<int64_t>(encodedFrames) + heldFrames - insertedFrames + droppedFrames);
  }
};

void SoakMeterStart();
void SoakMeterStop();
/* The figures as of the latest processed buffer (any time). */
SoakFigures SoakMeterRead();
/* The figures with the encoder and the accumulation block as they are now:
 * only once the capture has stopped. */
SoakFigures SoakMeterFinal();
/* Starts a new window for maxAbsErrorMsInWindow. */
void SoakMeterNewWindow();

#endif

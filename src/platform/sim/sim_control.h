/*
 * sim_control.h - driving the simulated platform: its virtual clock, its
 * simulated sound card and its in-memory registry.
 *
 * The simulated platform implements all of platform.h with real threads but
 * virtual time. Time moves only when every thread the platform knows is
 * blocked in one of its waits, sleeps or message gets; it then jumps to the
 * earliest deadline (a sleep's end, a wait's time-out, the sound card's next
 * completion or delivery). A run is therefore deterministic and as fast as
 * the CPU allows: the library's threads do all their work "in no time".
 *
 * Threads the platform knows: those made by PlatCreateThread and the sound
 * card's callback thread, and every other thread from its first call into
 * the platform on (a test's main thread calling exports). Such a thread
 * counts as running whenever it is not inside a platform wait, so virtual
 * time stands still while a test checks results. A thread that should let
 * time pass waits through the platform, e.g. SimRunFor. Before its first
 * call the platform cannot know a thread: time may jump past it then, so a
 * thread made without PlatCreateThread should call the platform before
 * others wait for what it does.
 *
 * Every thread blocked without a deadline while none is running is a
 * deadlock: after two seconds of real time (a grace for a thread not known
 * yet) the platform prints who waits for what and aborts.
 *
 * The sound card (PlatWaveIn*) records stereo 16-bit PCM at 44100 Hz by its
 * own sample clock, which runs ppm parts per million fast (positive) or slow
 * (negative) against the virtual clock, fixed or wandering (SimConfig). It fills the queued headers
 * one after the other and completes each on its callback thread, optionally delayed by a seeded
 * jitter. Samples that find no header queued are lost (counted in SimWaveStats).
 */
#ifndef QUINDEL_PLATFORM_SIM_SIM_CONTROL_H
#define QUINDEL_PLATFORM_SIM_SIM_CONTROL_H

#include <cstdint>
#include <functional>

#include "platform/platform.h"

/* How the simulated sound card and tick counter behave. Read by SimConfigure;
 * the sound card takes the values at PlatWaveInOpen. */
struct SimConfig {
  double ppm = 0.0;           // sample clock against the virtual clock: + fast
  double granularityMs = 1.0; // PlatGetTickCount steps (1, or 15.625 as on Windows)
  double jitterMs = 0.0;      // each completion delivered up to this much late
  uint64_t seed = 1;          // for the jitter
  uint32_t toneHz = 0;        // 0: silence (buffers left as they are), else a sine
  double firstDeliveryMs = 0; // no completion delivered earlier after the start (a burst then)
  // A wandering sample clock: with ppmWander above 0 the ppm takes a new
  // value every ppmWanderStepMs of virtual time, a seeded random step of at
  // most ppmWanderMaxStep from the last one, kept within ppm +- ppmWander
  // (a step that would leave the range is reflected back into it).
  double ppmWander = 0.0;
  double ppmWanderStepMs = 60000.0;
  double ppmWanderMaxStep = 50.0;
  // A clapperboard in place of the tone (platform/clap/clap_signal.h):
  // with clapEverySeconds above 0 the samples are silence with a 1 kHz
  // burst at every multiple of that many seconds since the start, as the
  // card's clock (ppm, not its wandering) samples them.
  double clapEverySeconds = 0.0;
  // The card takes its first sample this long after it was started; the
  // time before is lost, as with a card slow to start.
  double startLatencyMs = 0.0;
};

void SimConfigure(const SimConfig &config);

/* Virtual time since the process started. */
int64_t SimNowNs();
double SimNowMs();

/* Makes PlatGetTickCount read value now (to place the counter's wrap). */
void SimSetTickCount(uint32_t value);

/* Lets virtual time pass for the calling thread: the rest of the process
 * runs meanwhile. */
void SimRunFor(double ms);
void SimRunUntilNs(int64_t ns);

/* ---- the sound card ---- */
struct SimWaveStats {
  uint64_t completed = 0;      // headers completed while recording, with data
  uint64_t capturedFrames = 0; // sample frames put into headers
  uint64_t lostFrames = 0;     // sample frames that found no header queued
  uint64_t requeued = 0;       // completed headers queued again
};
SimWaveStats SimGetWaveStats(); // of the device open now, or the last one
/* The sample clock's ppm at virtual time ns (the open device's, or the
 * configured one when none is open). */
double SimWavePpmAt(int64_t ns);

/* Observers of the sound card, for measuring tools. They run with the
 * platform's lock held and must not call the platform. */
struct SimWaveObserver {
  /* Recording started (PlatWaveInStart): the virtual time of sample 0. */
  std::function<void(int64_t startNs)> onStart;
  /* A header was filled with bytes at virtual time completionNs (the
   * device's time; the callback may come later). */
  std::function<void(const PlatWaveHdr *h, uint32_t bytes, int64_t completionNs)> onComplete;
  /* A header that had completed was queued again (on the thread that
   * queued it, normally after it was processed), with what it last held. */
  std::function<void(const PlatWaveHdr *h, uint32_t bytes, int64_t completionNs)> onRequeue;
};
void SimSetWaveObserver(SimWaveObserver observer); // an empty one removes it

/* ---- the host executable and the registry ---- */
/* PlatGetModuleFileName's answer; empty: the running executable's path. */
void SimSetModuleFileName(const char *path);
/* Values below HKEY_LOCAL_MACHINE; key paths and names ignore case. */
void SimRegistrySetDword(const char *subKey, const char *name, uint32_t value);
void SimRegistryClear();

#endif

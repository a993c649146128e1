/*
 * backend_sim.cpp - the simulation build: the simulated platform with its
 * virtual clock, its sound card (a tone, its sample clock ppm fast or
 * slow), its tick counter (granularity) and its seeded delivery jitter, and
 * its in-memory registry, which takes the run's settings.
 *
 * The simulated capture card (QUINDEL_CARD) and the playback library's
 * null and wav outputs run on any platform and so on the virtual clock too;
 * ALSA does not, and neither do the POSIX wave input's alsa and wav
 * sources: the command line refuses them with --simulate.
 *
 * This build may look at the simulation's own meters: the library's
 * insertion, drop, chunk and monitor-skip counters, which it links in.
 */
#include <cmath>
#include <cstdlib>

#include "device_values.h"
#include "host_backend.h"
#include "monitor_output.h"
#include "null_encoder.h"
#include "platform/sim/sim_control.h"
#include "state/capture_counters.h"

bool BackendDelegate(int, char **, const HostOptions &, std::string *) {
  return true;
}

bool BackendSimulated() {
  return true;
}

bool BackendPlaybackDeviceOpens(const std::string &, std::string *reason) {
  *reason = "the simulation runs no sound device";
  return false;
}

std::string BackendDeviceList() {
  return "capture (--device, simulated):\n" + SyntheticCaptureLines(true) + CaptureCardLines(true) +
         "playback (--playback, simulated):\n" + SyntheticPlaybackLines(true);
}

std::string BackendDefaultDevice() {
  return "tone";
}

bool BackendPrepare(const HostOptions &o, const RunPlan &plan, std::string *error) {
  ToneValue tone;
  ClapValue clap;
  const std::string device = WaveInDeviceValue(o.device, BackendDefaultDevice);
  SimConfig config;
  if (ParseClapValue(device, &clap)) {
    config.ppm = clap.ppm;
    config.clapEverySeconds = clap.everySeconds;
    config.startLatencyMs = clap.latencyMs;
  } else if (ParseToneValue(device, &tone)) {
    config.ppm = tone.ppm;
    config.toneHz = static_cast<uint32_t>(std::lround(tone.hz));
  } else {
    *error = "--simulate runs on synthetic devices only: QUINDEL_WAVEIN=" + device +
             " needs the real clock; use --device tone[:HZ][,ppm=P] or "
             "clap[:every=S][,ppm=P][,latency=MS]";
    return false;
  }
  config.granularityMs = o.granularityMs;
  config.jitterMs = o.jitterMs;
  config.seed = o.seed;
  SimConfigure(config);

  if (o.card)
    setenv("QUINDEL_CARD", o.card->c_str(), 1);
  const char *playback = std::getenv("QUINDEL_PLAYBACK");
  if (o.playback)
    setenv("QUINDEL_PLAYBACK", o.playback->c_str(), 1);
  else if (!playback || !IsPlaybackSynthetic(playback))
    setenv("QUINDEL_PLAYBACK", "null", 1);
  UseNullEncoder(o.encoder == EncoderChoice::kNull);

  SimRegistryClear();
  for (int i = 0; i < kSettingCount; ++i)
    if (std::optional<uint32_t> v = plan.settings.Dword(i))
      SimRegistrySetDword(kSettingsKeyPath, Setting(i).name, *v);

  // Start on a whole virtual second, so that the tick counter's steps fall
  // alike in every run and a seed replays a run exactly.
  const int64_t second = 1000 * 1000 * 1000;
  SimRunUntilNs((SimNowNs() / second + 1) * second);
  return true;
}

void BackendUseHostFolder(const std::string &folder) {
  SimSetModuleFileName((folder + "/quindel-capture-sim").c_str());
}

void BackendOpened() {}

void BackendFinish() {}

double BackendNowMs() {
  return static_cast<double>(SimNowNs()) / 1e6;
}

void BackendSleepUntilMs(double ms) {
  SimRunUntilNs(std::llround(ms * 1e6));
}

uint32_t BackendWaitStepMs(bool) {
  return 1000; // of virtual time: a look costs next to nothing
}

// The signal thread is none of the simulation's: it only raises the flag,
// which the loop reads at every step.
PlatHandle BackendStopWake() {
  return nullptr;
}

void BackendStopAsked() {}

AdjustCounters BackendCounters() {
  AdjustCounters c;
  c.known = true;
  const CaptureCounters counters = ReadCaptureCounters();
  c.inserted = counters.insertedFrames;
  c.dropped = counters.droppedFrames;
  c.chunk = counters.chunkSamples;
  return c;
}

std::optional<int64_t> BackendMonitorSkipped() {
  return ReadCaptureCounters().skippedMonitorFrames;
}

/*
 * backend_posix.cpp - the real build: the POSIX platform and the wall
 * clock. Devices are named through the environment variables the library's
 * platform and companions read (QUINDEL_WAVEIN, QUINDEL_CARD,
 * QUINDEL_PLAYBACK); the settings through a registry script of the run's
 * own, named by QUINDEL_REGISTRY while Open reads it and removed after.
 * libasound is loaded only when the run uses ALSA (alsa_library.h): an
 * "alsa" capture device, a playback device, the device list.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "device_values.h"
#include "host_backend.h"
#include "monitor_output.h"
#include "platform/posix/wavein/alsa_library.h"
#include "pulse_sources.h"

namespace {

/* libasound's own messages ("ALSA lib pcm.c:...: Unknown PCM") are left
 * out: the host, the wave input and the playback library each say in one
 * line what failed. */
void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

/* libasound with its messages left out, loaded at the first call; null
 * (and *reason, when asked, says why) where it cannot be loaded. */
const AlsaFunctions *QuietAlsaLibrary(const char **reason = nullptr) {
  static const AlsaFunctions *const alsa = [] {
    const AlsaFunctions *loaded = AlsaLibrary();
    if (loaded != nullptr)
      loaded->lib_error_set_handler(QuietAlsa);
    return loaded;
  }();
  AlsaLibrary(reason);
  return alsa;
}

std::string gSettingsPath; // the run's registry script, while it exists

void RemoveSettingsFile() {
  if (!gSettingsPath.empty())
    unlink(gSettingsPath.c_str());
  gSettingsPath.clear();
}

} // namespace

bool BackendDelegate(int, char **argv, const HostOptions &options, std::string *error) {
  if (!options.simulate)
    return true;
  const std::string sim = ExecutableDirectory() + "/quindel-capture-sim";
  execv(sim.c_str(), argv);
  *error = "cannot run the simulation " + sim + " (" + std::strerror(errno) + ")";
  return false;
}

bool BackendSimulated() {
  return false;
}

bool BackendPlaybackDeviceOpens(const std::string &name, std::string *reason) {
  const char *missing = nullptr;
  const AlsaFunctions *alsa = QuietAlsaLibrary(&missing);
  if (alsa == nullptr) {
    *reason = missing;
    return false;
  }
  snd_pcm_t *pcm = nullptr;
  const int err = alsa->pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) {
    *reason = alsa->strerror(err);
    return false;
  }
  alsa->pcm_close(pcm);
  return true;
}

/* Whether the device opens; what its plugins print meanwhile (JACK's
 * client library writes to standard error itself) is left out. */
bool Opens(const AlsaFunctions *alsa, const char *name, snd_pcm_stream_t stream) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) {
    dup2(quiet, STDERR_FILENO);
    close(quiet);
  }
  snd_pcm_t *pcm = nullptr;
  const bool opens = alsa->pcm_open(&pcm, name, stream, SND_PCM_NONBLOCK) == 0;
  if (opens)
    alsa->pcm_close(pcm);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  return opens;
}

std::string BackendDeviceList() {
  const AlsaFunctions *alsa = QuietAlsaLibrary(); // none without it
  std::string capture, playback;
  void **hints = nullptr;
  if (alsa != nullptr && alsa->device_name_hint(-1, "pcm", &hints) == 0) {
    for (void **h = hints; *h; ++h) {
      char *name = alsa->device_name_get_hint(*h, "NAME");
      char *desc = alsa->device_name_get_hint(*h, "DESC");
      char *io = alsa->device_name_get_hint(*h, "IOID"); // null: both directions
      if (name) {
        std::string text = desc ? desc : "";
        for (char &c : text)
          if (c == '\n')
            c = ' ';
        // Only the devices that open now: ALSA's configuration names
        // plugins that need a server or a library that is not there.
        const std::string line = "  alsa:" + std::string(name) + "  " + text + "\n";
        if ((!io || std::strcmp(io, "Input") == 0) && Opens(alsa, name, SND_PCM_STREAM_CAPTURE))
          capture += line;
        if ((!io || std::strcmp(io, "Output") == 0) && Opens(alsa, name, SND_PCM_STREAM_PLAYBACK))
          playback += line;
      }
      std::free(name);
      std::free(desc);
      std::free(io);
    }
    alsa->device_name_free_hint(hints);
  }
  // The sound server's sources first: the default device when a server
  // answers.
  return "capture (--device):\n" + PulseSourceLines() + capture + SyntheticCaptureLines(false) +
         CaptureCardLines(false) + "playback (--playback):\n" + playback +
         SyntheticPlaybackLines(false);
}

std::string BackendDefaultDevice() {
  static const std::string device = PulseServerAnswers() ? "pulse" : "alsa:default";
  return device;
}

bool BackendPrepare(const HostOptions &o, const RunPlan &plan, std::string *error) {
  // ALSA's own device or the default one where no sound server answers.
  if (plan.soundCard && IsAlsaValue(WaveInDeviceValue(o.device, BackendDefaultDevice)))
    QuietAlsaLibrary(); // before the wave input opens the device
  if (o.device)
    setenv("QUINDEL_WAVEIN", o.device->c_str(), 1);
  if (o.card)
    setenv("QUINDEL_CARD", o.card->c_str(), 1);
  if (o.playback)
    setenv("QUINDEL_PLAYBACK", o.playback->c_str(), 1);
  const char *tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quindel-capture-XXXXXX.reg";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0) {
    *error = "cannot create the run's settings file " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  gSettingsPath = name.data();
  const std::string script = SettingsScript(plan.settings);
  const bool written =
      write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  close(fd);
  if (!written) {
    *error = "cannot write the run's settings file " + gSettingsPath;
    RemoveSettingsFile();
    return false;
  }
  setenv("QUINDEL_REGISTRY", gSettingsPath.c_str(), 1);
  return true;
}

void BackendUseHostFolder(const std::string &folder) {
  setenv("QUINDEL_HOST_DIR", folder.c_str(), 1);
}

void BackendOpened() {
  RemoveSettingsFile();
}

void BackendFinish() {
  RemoveSettingsFile();
}

double BackendNowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void BackendSleepUntilMs(double ms) {
  using namespace std::chrono;
  std::this_thread::sleep_until(steady_clock::time_point(
      duration_cast<steady_clock::duration>(duration<double, std::milli>(ms))));
}

uint32_t BackendWaitStepMs(bool showingStatus) {
  // Without a status line nothing needs the loop before the run's end, the
  // capture's end or a stop, which all end its wait: it wakes once, not ten
  // times a second.
  return showingStatus ? 100 : 3600 * 1000;
}

PlatHandle BackendStopWake() {
  static const PlatHandle event = PlatCreateEvent(); // lives as long as the process
  return event;
}

void BackendStopAsked() {
  if (PlatHandle event = BackendStopWake())
    PlatSetEvent(event);
}

AdjustCounters BackendCounters() {
  return {};
}

std::optional<int64_t> BackendMonitorSkipped() {
  return std::nullopt;
}

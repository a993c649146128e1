/*
 * backend_posix.cpp - the real build: the POSIX platform and the wall
 * clock. Devices are named through the environment variables the library's
 * platform and companions read (QUINDEL_WAVEIN, QUINDEL_CARD,
 * QUINDEL_PLAYBACK); the settings through a registry script of the run's
 * own, named by QUINDEL_REGISTRY while Open reads it and removed after.
 */
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host_backend.h"

namespace {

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

bool BackendPrepare(const HostOptions &o, const RunPlan &plan, std::string *error) {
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

uint32_t BackendWaitStepMs() {
  return 100;
}

AdjustCounters BackendCounters() {
  return {};
}

std::optional<int64_t> BackendMonitorSkipped() {
  return std::nullopt;
}

/*
 * host_backend.h - what differs between the two builds of the host program.
 *
 * quindel-capture links the shared library (libquindel) with the POSIX
 * platform: real devices, the wall clock. quindel-capture-sim links the
 * same library statically (quindel_core) with the simulated platform, whose
 * clock is virtual and moves as fast as the CPU allows, and with the
 * companions' static libraries; "quindel-capture --simulate" runs it from
 * its own directory. Both are built from the same sources; only the file
 * that implements these functions differs (backend_posix.cpp,
 * backend_sim.cpp).
 */
#ifndef QUINDEL_CAPTURE_HOST_BACKEND_H
#define QUINDEL_CAPTURE_HOST_BACKEND_H

#include <cstdint>
#include <optional>
#include <string>

#include "frame_meter.h"
#include "host_options.h"
#include "platform/platform.h"

/* Hands a run to the other build when it belongs there (--simulate in the
 * real build: the process image is replaced). Returns only when this build
 * runs it, or with an error (*error set) when the other one cannot be run. */
bool BackendDelegate(int argc, char **argv, const HostOptions &options, std::string *error);

bool BackendSimulated();

/* Before QUINDEL_Open: the devices and the settings reach the library. */
bool BackendPrepare(const HostOptions &options, const RunPlan &plan, std::string *error);
/* The library's host folder for this run (before QUINDEL_Open). */
void BackendUseHostFolder(const std::string &folder);
/* After QUINDEL_Open: the settings have been read. */
void BackendOpened();
/* At the end, whatever happened. */
void BackendFinish();

/* The run's clock in milliseconds: wall or virtual. */
double BackendNowMs();
/* Sleeps until the run's clock reads ms (at once if it is past). */
void BackendSleepUntilMs(double ms);
/* The longest wait between two looks at the clock, Ctrl-C and the status
 * line, in the run's milliseconds: a status line is redrawn often; with
 * none the wait may last to the run's end where a stop request wakes it
 * (BackendStopWake). */
uint32_t BackendWaitStepMs(bool showingStatus);
/* An event set when a stop is asked for (BackendStopAsked, from the signal
 * thread), which the run waits on beside the capture's end; null where the
 * loop looks for a stop at every step instead. */
PlatHandle BackendStopWake();
void BackendStopAsked();

/* The library's insertion, drop and chunk counters, where this build can
 * see them (the simulation's meters); unknown otherwise. */
AdjustCounters BackendCounters();
/* Frames the monitor skipped for lag, where this build can see them. */
std::optional<int64_t> BackendMonitorSkipped();

/* The devices this build can open, for --list-devices: one line each,
 * "  VALUE  description", under "capture (--device):" and "playback
 * (--playback):". */
std::string BackendDeviceList();
/* The wave input's device without --device or QUINDEL_WAVEIN, as the
 * platform chooses it: "pulse" when a PulseAudio server answers, else
 * "alsa:default"; "tone" in the simulation. */
std::string BackendDefaultDevice();

/* The directory of the running executable (the library's host directory). */
std::string ExecutableDirectory();

#endif

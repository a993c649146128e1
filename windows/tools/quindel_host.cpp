/*
 * quindel_host.cpp - a Windows host that runs one capture through
 * quindel.dll, as a capture application does, and says how it went.
 *
 * Usage: quindel_host [options]
 *   --key PATH        settings key below HKEY_LOCAL_MACHINE (default: the
 *                     library's own, "SOFTWARE\Tessaro\Vantrel")
 *   --driver          the settings select the capture card's driver: the
 *                     host hands the driver buffers over (QUINDEL_AddBuffers)
 *   --ms N            how long to capture before the stop (default 3000)
 *   --bitrate K       kbit/s (default 128)
 *   --mux PATH        the multiplexer stream's output file (MxSetStreamFile)
 *   --dump PATH       the dump file (default: none)
 *   --stream N        the multiplexer stream number (default 0)
 *   --start-delay MS  StartParams.iStartDelay (default 0)
 *   --error-stop      stop with QUINDEL_ErrorStopWaitEvent
 *   --monitor         listen while recording: QUINDEL_StartPlayPCM at the
 *                     start (the settings turn PlayPCM on; QUINDEL_PLAYBACK
 *                     names the playback output)
 *   --list-devices    the waveIn and waveOut devices, by number and name
 *                     (waveout:N for QUINDEL_PLAYBACK), and exit
 *
 * The calling order is the one the library expects of a host: Open;
 * StartCapture; in driver mode AddBuffers; StartWaitEvent with an event of
 * the host; the stop; a wait on the event; Close. The host then prints one
 * "name=value" line per result and exits with 0 when Open and StartCapture
 * succeeded and the event was set, 1 otherwise (2 for bad usage). The
 * status variable is printed as the library left it (0 after a user stop,
 * 19 after an error stop in driver mode, 61 after a multiplexer refusal in
 * sound-card mode).
 */
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quindel.h"
#include "quindel_mux.h"

namespace {

struct Options {
  const char *key = nullptr;
  bool driver = false;
  unsigned ms = 3000;
  int bitRate = 128;
  const char *mux = nullptr;
  const char *dump = nullptr;
  unsigned stream = 0;
  int startDelay = 0;
  bool errorStop = false;
  bool monitor = false;
  bool listDevices = false;
};

int Usage() {
  std::fprintf(stderr, "usage: quindel_host [--key PATH] [--driver] [--ms N] [--bitrate K] "
                       "[--mux PATH] [--dump PATH] [--stream N] [--start-delay MS] "
                       "[--error-stop] [--monitor] [--list-devices]\n");
  return 2;
}

bool Parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!std::strcmp(a, "--driver")) {
      o->driver = true;
    } else if (!std::strcmp(a, "--error-stop")) {
      o->errorStop = true;
    } else if (!std::strcmp(a, "--monitor")) {
      o->monitor = true;
    } else if (!std::strcmp(a, "--list-devices")) {
      o->listDevices = true;
    } else if (!v) {
      return false;
    } else if (!std::strcmp(a, "--key")) {
      o->key = v, ++i;
    } else if (!std::strcmp(a, "--ms")) {
      o->ms = static_cast<unsigned>(std::strtoul(v, nullptr, 10)), ++i;
    } else if (!std::strcmp(a, "--bitrate")) {
      o->bitRate = std::atoi(v), ++i;
    } else if (!std::strcmp(a, "--mux")) {
      o->mux = v, ++i;
    } else if (!std::strcmp(a, "--dump")) {
      o->dump = v, ++i;
    } else if (!std::strcmp(a, "--stream")) {
      o->stream = static_cast<unsigned>(std::strtoul(v, nullptr, 10)) & 0xFF, ++i;
    } else if (!std::strcmp(a, "--start-delay")) {
      o->startDelay = std::atoi(v), ++i;
    } else {
      return false;
    }
  }
  return true;
}

/* The capture and playback devices the system offers, one a line. */
int ListDevices() {
  std::printf("capture (waveIn):\n");
  for (UINT i = 0, n = waveInGetNumDevs(); i < n; ++i) {
    WAVEINCAPSA caps{};
    if (waveInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
      std::printf("  %u  %s\n", i, caps.szPname);
  }
  std::printf("playback (waveOut):\n");
  for (UINT i = 0, n = waveOutGetNumDevs(); i < n; ++i) {
    WAVEOUTCAPSA caps{};
    if (waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
      std::printf("  waveout:%u  %s\n", i, caps.szPname);
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  Options o;
  if (!Parse(argc, argv, &o))
    return Usage();
  if (o.listDevices)
    return ListDevices();
  const unsigned char stream = static_cast<unsigned char>(o.stream);
  if (o.mux && MxSetStreamFile(stream, o.mux) != MX_OK) {
    std::printf("mux_open=failed\n");
    return 1;
  }

  int32_t status = -1;
  uint32_t threadId = 0;
  uint32_t channel = 0;
  OpenParams open{};
  open.hDevice = reinterpret_cast<QuindelHandle>(0x51); // the simulated card ignores it
  open.pStatus = &status;
  open.pThreadId = &threadId;
  open.pChannel = &channel;
  open.pszRegistryKey = o.key;
  open.byMuxStream = stream;
  const int32_t opened = QUINDEL_Open(&open);
  std::printf("open=%ld\n", static_cast<long>(opened));
  if (opened != ERR_NONE) {
    QUINDEL_Close();
    return 1;
  }
  std::printf("worker_thread=%s\n", threadId ? "yes" : "no");

  StartParams start{};
  start.bRecord = 1;
  start.iBitRate = o.bitRate;
  start.iStartDelay = o.startDelay;
  start.bMuxEnable = 1;
  start.pszDumpFile = o.dump;
  const DWORD begun = GetTickCount();
  const int32_t started = QUINDEL_StartCapture(&start);
  std::printf("start=%ld\n", static_cast<long>(started));
  bool eventSet = false;
  if (started == ERR_NONE) {
    if (o.driver)
      std::printf("add_buffers=%ld\n", static_cast<long>(QUINDEL_AddBuffers()));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    QUINDEL_StartWaitEvent(event);
    if (o.monitor)
      QUINDEL_StartPlayPCM();
    Sleep(o.ms);
    const DWORD stopped = GetTickCount();
    if (o.errorStop)
      QUINDEL_ErrorStopWaitEvent();
    else
      QUINDEL_UserStopWaitEvent();
    eventSet = WaitForSingleObject(event, 10000) == WAIT_OBJECT_0;
    const DWORD ended = GetTickCount();
    std::printf("capture_ms=%lu\nstop_ms=%lu\n", static_cast<unsigned long>(stopped - begun),
                static_cast<unsigned long>(ended - stopped));
    std::printf("event_set=%d\n", eventSet ? 1 : 0);
    if (o.driver) {
      uint32_t lost = 0;
      QUINDEL_AudioLostData(&lost);
      std::printf("lost_bytes=%lu\n", static_cast<unsigned long>(lost));
    }
    QUINDEL_Close();
    CloseHandle(event);
  } else {
    QUINDEL_Close();
  }
  std::printf("status=%ld\n", static_cast<long>(status));

  uint64_t bytes = 0;
  uint64_t buffers = 0;
  MxGetStreamStats(stream, &bytes, &buffers);
  std::printf("mux_buffers=%llu\nmux_bytes=%llu\n", static_cast<unsigned long long>(buffers),
              static_cast<unsigned long long>(bytes));
  if (o.mux && MxCloseStream(stream) != MX_OK) {
    std::printf("mux_close=failed\n");
    return 1;
  }
  return started == ERR_NONE && eventSet ? 0 : 1;
}

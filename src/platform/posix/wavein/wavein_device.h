/*
 * wavein_device.h - the inside of the POSIX wave input: one open device,
 * its source of samples, and the thread that fills its headers.
 *
 * How it works. PlatWaveInOpen picks a source from the environment variable
 * QUINDEL_WAVEIN, opens it and starts the device's own thread. Headers that
 * PlatWaveInAddBuffer queues form a list through their lpNext field (the
 * field Windows keeps for the driver). While the device is started, the
 * thread reads from the source into the first queued header; when the
 * header is full it leaves the queue, gets its dwBytesRecorded and the done
 * flag, and the thread calls the callback with WIM_DATA. So completions come
 * on one thread, one at a time, in queue order. Stop and reset are served by
 * the same thread between two reads (a read waits at most a few tens of
 * milliseconds; the wait for a paced source's header to be due ends at a
 * request), so the caller returns only when the partly filled header
 * (stop, with what the source had given by then) or every queued header
 * (reset) has come back through the callback.
 * While started with no header queued, the input is read and thrown away,
 * as a sound card loses what it has nowhere to put. A source that fails for
 * good (an ALSA error that recovery cannot mend, a sound server that went
 * away) makes the device return every queued header, the one being filled
 * with what it holds, and refuse further ones with MMSYSERR_NODRIVER.
 *
 * QUINDEL_WAVEIN (read at every open):
 *   unset or empty      the PulseAudio server's default source when a server
 *                       answers, else ALSA's "default";
 *   alsa[:NAME]         a capture device of ALSA (default "alsa:default");
 *   pulse[:SOURCE]      a PulseAudio (or PipeWire) source, by default the
 *                       server's default source; an output's monitor is
 *                       "pulse:SINK.monitor";
 *   tone[:HZ][,ppm=P]   a sine of HZ hertz (default 440) paced by the tick
 *                       clock, its sample clock P parts per million fast
 *                       (positive) or slow (negative), |P| <= 100000;
 *   wav:PATH            a 16-bit PCM WAV file in the opened format, paced
 *                       like the tone; silence after its end;
 *   clap[:every=S][,ppm=P][,latency=MS]
 *                       a clapperboard (platform/clap/clap_signal.h):
 *                       silence with a 50 ms 1 kHz burst at every multiple
 *                       of S seconds (default 10, 0.1 to 3600) since the
 *                       start, sampled by a clock P ppm off and paced like
 *                       the tone; the first sample MS ms (at most 10000)
 *                       after the start, the earlier ones never taken.
 *
 * The header fields that the library's threads also read (dwFlags,
 * dwBytesRecorded) are written through std::atomic_ref; the done flag with
 * release, after the bytes, so a reader that sees it sees the buffer.
 */
#ifndef QUINDEL_PLATFORM_POSIX_WAVEIN_DEVICE_H
#define QUINDEL_PLATFORM_POSIX_WAVEIN_DEVICE_H

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"

/* ---- the chosen source ---- */
enum class WaveSourceKind { Default, Alsa, Pulse, Tone, Wav, Clap };

constexpr size_t kWaveInNameBytes = 512;
constexpr int32_t kMaxToneOffsetPpm = 100000;

struct WaveInConfig {
  WaveSourceKind kind = WaveSourceKind::Default;
  char name[kWaveInNameBytes] = "default"; // ALSA device or PulseAudio source ("": its
                                           // default), or WAV path
  double toneHz = 440.0;
  int32_t ppm = 0;                // sample clock against the tick clock, parts per million
  double clapEverySeconds = 10.0; // clap: a burst at every multiple of this
  uint32_t latencyMs = 0;         // clap: the first sample this late after the start
};

/* Parses a QUINDEL_WAVEIN value (null or empty: the default). False, with
 * a message in error (of errorSize bytes), for a value that names no
 * source or has a bad number. */
bool ParseWaveInConfig(const char *text, WaveInConfig *config, char *error, size_t errorSize);

/* ---- the WAV file header ---- */
struct WavInfo {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint64_t dataOffset = 0; // where the samples begin in the file
  uint64_t dataBytes = 0;  // whole sample frames only, within the file
};

/* Reads the RIFF/WAVE chunks in the first size bytes of a file of fileSize
 * bytes: the "fmt " chunk, then the "data" chunk, which must begin within
 * those bytes. False for anything that is not such a file. */
bool ParseWavHeader(const uint8_t *bytes, size_t size, uint64_t fileSize, WavInfo *info);

/* ---- pacing by the tick clock ---- */
struct PacedClock {
  uint32_t rate = 0;      // sample frames per second, nominal
  int32_t ppm = 0;        // how much faster the sample clock runs
  uint32_t lastTick = 0;  // tick of the last reading
  uint64_t elapsedMs = 0; // ms since the start, summed from tick differences
  uint64_t delivered = 0; // sample frames handed out since the start
  uint32_t latencyMs = 0; // nothing is due before this
  int64_t startNs = 0;    // the steady clock at the start
};

void PacedClockStart(PacedClock *clock);
/* Sample frames due and not yet handed out (0 when none are), at once.
 * At most maxFrames; the result is counted as handed out. */
uint32_t PacedClockTake(PacedClock *clock, uint32_t maxFrames);
/* Milliseconds until frames more sample frames are due (0 when they
 * are), at most a minute. */
uint32_t PacedClockWaitMs(PacedClock *clock, uint32_t frames);
/* A wait of tickMs milliseconds of the tick count, in nanoseconds of the
 * steady clock, at the rate the ticks have run since the start: the same
 * on a machine's own clock, shorter where a test runs the ticks fast. */
int64_t PacedClockSteadyNs(const PacedClock *clock, uint32_t tickMs);

/* ---- a source of samples ---- */
struct WaveSource {
  WaveInConfig config;
  PlatWaveFormat format{};
  PacedClock clock;
  void *pcm = nullptr;   // ALSA: snd_pcm_t
  void *pulse = nullptr; // PulseAudio: its main loop, context and stream
  uint32_t alsaPeriodFrames = 0;
  double tonePhase = 0.0;  // tone: radians
  FILE *wavFile = nullptr; // wav: positioned in the data chunk
  uint64_t wavBytesLeft = 0;
};

/* PLAT_MMSYSERR_NOERROR, or the error the open reports. */
uint32_t SourceOpen(WaveSource *source, const WaveInConfig &config, const PlatWaveFormat &format);
void SourceStart(WaveSource *source);
void SourceStop(WaveSource *source);
/* Reads up to maxFrames sample frames into out (ALSA waiting at most a few
 * tens of milliseconds, a paced source giving what is due at once): the
 * frames read (0 when none came in time), or -1 when the source has failed
 * for good. */
int32_t SourceRead(WaveSource *source, uint8_t *out, uint32_t maxFrames);
/* How long the device's thread may wait before frames sample frames can
 * be read at once: for the paced sources (tone, WAV file, clap) the
 * milliseconds until they are due; 0 for ALSA, whose read waits itself. */
uint32_t SourceWaitMs(WaveSource *source, uint32_t frames);
/* That wait in nanoseconds of the steady clock (PacedClockSteadyNs). */
int64_t SourceWaitNs(const WaveSource *source, uint32_t tickMs);
void SourceClose(WaveSource *source);

/* Per kind, behind SourceOpen and its companions. */
uint32_t AlsaOpen(WaveSource *source);
void AlsaStart(WaveSource *source);
void AlsaStop(WaveSource *source);
int32_t AlsaRead(WaveSource *source, uint8_t *out, uint32_t maxFrames);
void AlsaClose(WaveSource *source);
uint32_t PulseOpen(WaveSource *source);
void PulseStart(WaveSource *source);
void PulseStop(WaveSource *source);
int32_t PulseRead(WaveSource *source, uint8_t *out, uint32_t maxFrames);
void PulseClose(WaveSource *source);
/* True when a PulseAudio server answers (the one PULSE_SERVER names, or the
 * user's own); none is started. */
bool PulseServerAnswers();
int32_t ToneRead(WaveSource *source, uint8_t *out, uint32_t maxFrames);
int32_t ClapRead(WaveSource *source, uint8_t *out, uint32_t maxFrames);
uint32_t WavOpen(WaveSource *source);
int32_t WavRead(WaveSource *source, uint8_t *out, uint32_t maxFrames);
void WavClose(WaveSource *source);

/* ---- one open device ---- */
constexpr uint32_t kScratchFrames = 1024; // input thrown away while no header is queued

struct WaveInDevice {
  PlatWaveInProc callback = nullptr;
  uintptr_t instance = 0;
  WaveSource source;
  uint32_t blockAlign = 4;

  std::mutex lock;                // guards everything below
  std::condition_variable wake;   // the thread: work or a request
  std::condition_variable served; // callers: a stop or reset is done
  PlatWaveHdr *head = nullptr;    // first queued header (being filled)
  PlatWaveHdr *tail = nullptr;
  uint32_t headFilled = 0; // bytes of the head filled so far
  bool started = false;
  bool stopRequested = false;
  bool resetRequested = false;
  bool closing = false;
  bool failed = false;   // the source failed; nothing more is read
  bool starving = false; // started without a header: logged once
  pthread_t thread{};
  uint8_t scratch[kScratchFrames * 4] = {}; // at most 2 channels of 16 bits
};

/* The device thread's routine (arg: the WaveInDevice). */
void *WaveInThreadMain(void *arg);

/* Header flags, written as the device sees them. */
void SetHeaderFlags(PlatWaveHdr *header, uint32_t flags);
uint32_t GetHeaderFlags(PlatWaveHdr *header);

/* A message on standard error, prefixed "wavein: ". */
void WaveInWarn(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif

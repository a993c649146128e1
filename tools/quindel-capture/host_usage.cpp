/*
 * host_usage.cpp - the help text of quindel-capture.
 */
#include <string>

#include "host_options.h"

std::string HostUsage(const char *program) {
  std::string text = std::string("Usage: ") + program + R"( [OPTION]...
Captures audio through the Quindel library as a capture application does:
MPEG-1 Layer II at 44100 Hz, kept in step with the clock, delivered to the
multiplexer with silent frames where time must be covered.

Options take their values as "--seconds 5", "--seconds=5" or, for the
short ones, "-o FILE" and "-oFILE"; short options group ("-qo FILE"); a
long option may be shortened to any unambiguous prefix ("--sec 5"); "--"
ends the options.

Capture:
  --seconds N          capture length in seconds (default 10; virtual seconds
                       with --simulate)
  --bitrate K          kbit/s: 32 48 56 64 80 96 112 128 160 192 224 256 320
                       384 (default 128); 32, 48, 56 and 80 are mono (Layer II
                       has no stereo at those rates: the encoder mixes the two
                       channels down), and have no silent frames (no file)
  --start-delay MS     start-up delay: > 0 silent frames ahead of the audio,
                       < 0 captured audio skipped (sound card only)
  --sync-offset N      sync trim in sample frames per drift period: the
                       drift controller runs after every 29 sound-card
                       buffers of 23040 sample frames (15.15 s of audio), or
                       every 300 capture-card buffers (AudioBufferSize / 4
                       sample frames each: 15.67 s at 9216 bytes)
  -o, --output PATH    the multiplexer stream (encoded and silent frames):
                       PATH.mp2, .mpa or no extension; PATH.mpg, .ts, .mkv
                       or .mp4: a container (program stream, transport
                       stream, Matroska, fragmented MP4), with video if
                       asked, else the audio alone
  --dump PATH          the dump file (encoded frames alone)
  --stream N           the multiplexer stream number, 0 to 255 (default 0)

Sources and devices:
  --source soundcard|card   sound card (default) or capture card
  --device DEVICE      wave input: alsa[:NAME], tone[:HZ][,ppm=P], wav:PATH,
                       clap[:every=S][,ppm=P][,latency=MS] (a 1 kHz burst
                       every S s, default 10; the card's first sample MS ms
                       late) (as QUINDEL_WAVEIN; default alsa:default)
  --card ITEMS         simulated capture card: tone, tone:HZ, wav:PATH, ppm=P,
                       fail-add=N, separated by commas (as QUINDEL_CARD)
  --playback OUTPUT    monitor output: alsa[:NAME], null, wav:PATH
                       (as QUINDEL_PLAYBACK); without either, the default
                       sound device (alsa:default) when it opens, else
                       nothing (told in one line; --simulate: null)
  --monitor            record and listen (monitor playback from the start)
  --preview            listen without encoding (nothing is recorded)

Video (into the container of -o):
  --video SOURCE       testsrc (a moving test picture), clap[:every=S] (black,
                       a white frame every S s, default 10), v4l2[:DEVICE]
                       (a camera, default /dev/video0)
  --video-size WxH     picture size (default 352x288)
  --fps N              frames a second, 1 to 60, or 23.976, 29.97, 59.94
                       (default 25; MPEG-2 in .mpg and .ts: 23.976, 24, 25,
                       29.97, 30, 50, 59.94 or 60)

Settings:
  --settings FILE      settings in the registry export format
  --set NAME=VALUE     one setting for this run (may be repeated)
  --log[=PATH]         the diagnostic log for this run: PATH, else
                       AudioErr.txt beside -o, else in the current folder
                       (a log another run wrote there meanwhile is kept:
                       this one becomes AudioErr-2.txt); its path is in the
                       summary. The value needs "=": --log=run.txt

Simulation (virtual clock, as fast as the CPU allows; synthetic devices):
  --simulate           run on the simulated platform
  --granularity MS     tick counter step (1, or 15.625 as on Windows)
  --jitter MS          each buffer delivered up to MS late (seeded)
  --seed N             seed of the jitter (default 1)
  --encoder twolame|null    null: frames of silence, for runs where only the
                       timing matters (default twolame)

Results:
  --report PATH.svg    a picture of the sync error with the controller's
                       bound, the insertions and drops and the chunk size
                       over the capture; PATH.png draws it as PNG
  --sync-csv PATH      the sync error time series as CSV
  --json               the summary as one JSON object on standard output
                       (its keys below)
  -q, --quiet          no status line, no summary text
  --list-devices       the capture and playback devices that open, and exit
  -h, --help           this text
  --version            the version

Settings (--set NAME=VALUE):
)";
  for (int i = 0; i < kSettingCount; ++i) {
    std::string name = Setting(i).name;
    name.resize(18, ' ');
    text += "  " + name + Setting(i).meaning + "\n";
  }
  text += R"(
The sync error is the audio the multiplexer has received (1152 sample frames
a frame, silent frames included, less those that stand for the start-up
delay) against 44.1 sample frames per millisecond since recording started,
taken each time a captured buffer's frames have arrived.

The JSON summary: "status" and "status_name" (the status variable at the
end), "error" (the one-line message, or null), "simulated", "interrupted"
(Ctrl-C), "source" ("soundcard" or "card"), "device" (as QUINDEL_WAVEIN or
QUINDEL_CARD name it), "bitrate", "seconds_requested" (--seconds),
"seconds" (from the start of recording to the stop), "stream_seconds" and
"stream_sample_frames" (the audio the stream holds: 1152 sample frames a
frame, encoded or silent; a stop discards the buffer being filled),
"frames_encoded", "frames_silent", "frames_startup", "samples_inserted",
"samples_dropped", "sync_error_ms_final" and "sync_error_ms_max" (the
largest by magnitude, with its sign: positive when the audio is ahead of
the clock, negative when it is behind), "monitor_output" (what the
monitor plays through, null when the run does not listen),
"monitor_frames_played" (0 when its output did not open),
"monitor_frames_skipped", and "outputs": the path of each file written by
role, "stream" (-o), "dump", "report", "sync_csv" and "log", null for one
not written.

Exit status: 0 when the capture ended well (also after Ctrl-C, which stops
it as a user stop), 1 when it failed, 2 for a usage error.
)";
  return text;
}

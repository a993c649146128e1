#!/usr/bin/env bash
# capture_check.sh CASE WINEDIR BIN - one whole capture by quindel_host.exe
# under Wine through the real DLLs, and its multiplexer output and dump
# file decoded on the Linux side with mpg123.
#
# Cases:
#   soundcard-tone     the default settings key (sound card, log on); Wine's
#                      waveIn records a 440 Hz sine from PulseAudio (the
#                      monitor of the quindel_tone sink) for 4 s
#   soundcard-silence  the null source, paced at real time, for 3 s with a
#                      start-up delay of 500 ms: silent frames lead
#   driver-tone        the capture card's driver (the simulated card with
#                      QUINDEL_CARD=tone:1000) for 2 s
#   driver-error-stop  the same, ended by QUINDEL_ErrorStopWaitEvent:
#                      status 19
#   driver-monitor     the driver with monitor playback into a WAV file
#                      (quindel_playback.dll, QUINDEL_PLAYBACK=wav:PATH),
#                      which holds the tone too
# For every case: the host's results (start 0, its event set, the status),
# the multiplexer's count equal to the frames that mpg123 decodes from the
# output file, whose bytes are all whole frames of 417 or 418 bytes (128
# kbit/s), the dump file decoded the same way, and the tone's frequency in
# the last second of the decoded output.
set -u
case_name=${1:?case}
wine_dir=${2:?wine folder}
bin=${3:?bin folder}
here=$(cd "$(dirname "$0")" && pwd)
out="$wine_dir/out/$case_name"
rm -rf "$out"
mkdir -p "$out"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

. "$here/wine_env.sh" "$wine_dir"
export PULSE_SERVER=$TEST_PULSE_SERVER
use_source() { pactl set-default-source "$1" || fail "cannot select the source $1"; }

args=(--mux "Z:$out/mux.mp2" --dump "Z:$out/dump.mp2")
want_status=0
slack_ms=1600
tone_hz=""
min_silent=0
case "$case_name" in
soundcard-tone)
  use_source quindel_tone.monitor
  args+=(--ms 4000)
  tone_hz=440
  ;;
soundcard-silence)
  use_source quindel_silence
  args+=(--ms 3000 --start-delay 500)
  min_silent=19 # 500 ms of 1152 / 44.1 ms frames, whole
  ;;
driver-tone)
  export QUINDEL_CARD=tone:1000
  args+=(--key 'SOFTWARE\QuindelTest\Driver' --driver --ms 2000)
  slack_ms=300
  tone_hz=1000
  ;;
driver-monitor)
  export QUINDEL_CARD=tone:1000 QUINDEL_PLAYBACK="wav:Z:$out/monitor.wav"
  args+=(--key 'SOFTWARE\QuindelTest\DriverMonitor' --driver --ms 3000 --monitor)
  slack_ms=300
  tone_hz=1000
  ;;
driver-error-stop)
  export QUINDEL_CARD=tone:1000
  args+=(--key 'SOFTWARE\QuindelTest\Driver' --driver --ms 1000 --error-stop)
  slack_ms=300
  want_status=19
  tone_hz=1000
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac

rm -f "$bin/AudioErr.txt"
"$here/wine_run.sh" "$wine_dir" "$bin/quindel_host.exe" "${args[@]}" >"$out/host.txt"
rc=$?
cat "$out/host.txt"
value() { sed -n "s/^$1=//p" "$out/host.txt"; }
[ $rc -eq 0 ] || fail "quindel_host exited with $rc"
[ "$(value start)" = 0 ] || fail "StartCapture gave $(value start)"
[ "$(value event_set)" = 1 ] || fail "the host's event was not set"
[ "$(value status)" = "$want_status" ] || fail "status $(value status), not $want_status"
# The settings key turns the log on: "AudioErr.txt" beside the host; in
# sound-card mode it holds at least the line of the first completion.
if [ -f "$bin/AudioErr.txt" ]; then
  cp "$bin/AudioErr.txt" "$out/"
  case "$case_name" in
  soundcard-*) grep -q '^FC:' "$out/AudioErr.txt" || fail "no first-completion line in the log" ;;
  esac
else
  fail "no diagnostic log AudioErr.txt beside the host"
fi

# decode FILE: sets frames (decoded PcmFrames); fails on bytes that are not
# whole frames or that mpg123 skips.
decode() {
  local file=$1
  mpg123 -s "$file" >"$file.raw" 2>"$file.err" || fail "mpg123 failed on $(basename "$file")"
  local trouble
  trouble=$(grep -vE '^(Directory:|Playing MPEG stream|\[[0-9:]+\] Decoding of)' "$file.err" |
    grep -iE 'skipped|illegal|error|warning|problem' | head -3)
  [ -z "$trouble" ] || fail "mpg123 on $(basename "$file"): $trouble"
  local pcm size
  pcm=$(stat -c %s "$file.raw")
  size=$(stat -c %s "$file")
  frames=$((pcm / 4608))
  [ $((pcm % 4608)) -eq 0 ] || fail "$(basename "$file"): $pcm bytes of PCM, not whole frames"
  [ "$frames" -gt 0 ] || fail "$(basename "$file"): nothing decoded"
  [ "$size" -ge $((frames * 417)) ] && [ "$size" -le $((frames * 418)) ] ||
    fail "$(basename "$file"): $size bytes for $frames frames"
}

decode "$out/mux.mp2"
mux_frames=$frames
decode "$out/dump.mp2"
dump_frames=$frames
echo "decoded: multiplexer $mux_frames frames, dump $dump_frames frames"
[ "$mux_frames" = "$(value mux_buffers)" ] ||
  fail "the multiplexer took $(value mux_buffers) buffers; $mux_frames frames decode"
[ "$(stat -c %s "$out/mux.mp2")" = "$(value mux_bytes)" ] || fail "mux_bytes differs from the file"
# The dump holds the encoded frames; the multiplexer also the silent ones.
[ $((mux_frames - dump_frames)) -ge $min_silent ] ||
  fail "only $((mux_frames - dump_frames)) silent frames, at least $min_silent due"

# check_pcm NAME FILE: the sample frames, the peak and the zero crossings of
# the left channel in the last second of raw stereo PCM: the tone, or
# digital silence.
check_pcm() {
  local stats samples peak hz
  stats=$(od -An -v -t d2 -w4 "$2" | tail -n 44100 |
    awk '{n++; a = $1; if (a > m) m = a; if (-a > m) m = -a;
          if (n > 1 && (a >= 0) != (p >= 0)) c++; p = a}
         END {printf "%d %d %.1f\n", n, m, n ? c * 44100 / (2 * n) : 0}')
  read -r samples peak hz <<<"$stats"
  echo "$1, last second: $samples sample frames, peak $peak, $hz Hz"
  if [ -n "$tone_hz" ]; then
    [ "$peak" -ge 1000 ] || fail "$1: no tone, peak $peak"
    awk -v hz="$hz" -v want="$tone_hz" 'BEGIN {exit !(hz > want * 0.97 && hz < want * 1.03)}' ||
      fail "$1: tone at $hz Hz, not $tone_hz"
  else
    [ "$peak" -eq 0 ] || fail "$1: silence expected, peak $peak"
  fi
}
check_pcm "decoded output" "$out/mux.mp2.raw"
if [ "$case_name" = driver-monitor ]; then
  # The monitor plays from the 35th frame after the start on: more than a
  # second of the three.
  tail -c +45 "$out/monitor.wav" >"$out/monitor.raw" 2>/dev/null
  played=$(($(stat -c %s "$out/monitor.raw" 2>/dev/null || echo 0) / 4))
  echo "monitor: $played sample frames played"
  [ "$played" -ge 44100 ] || fail "the monitor played only $played sample frames"
  check_pcm "monitor" "$out/monitor.raw"
fi

# The stream against the time: encoded frames and the silent ones for the
# time lost before the first buffer cover the capture from its start to
# the stop, less what had not come back yet at the stop (slack_ms: the
# first 600 ms are never counted as lost and a sound-card buffer holds
# 522 ms; a driver buffer 52 ms), and never more than the time until the
# event was set, plus the start-up delay.
capture_ms=$(value capture_ms)
stop_ms=$(value stop_ms)
least=$(((capture_ms - slack_ms) * 441 / 11520))
most=$(((capture_ms + stop_ms) * 441 / 11520 + min_silent + 2))
echo "captured $capture_ms ms, stopped in $stop_ms ms: $least to $most frames"
[ "$mux_frames" -le "$most" ] || fail "$mux_frames frames, more than $most"
[ "$mux_frames" -ge "$least" ] || fail "$mux_frames frames, fewer than $least"
exit $failed

#!/usr/bin/env bash
# The CPU of a real-time capture: quindel-capture recording a 1 kHz tone for
# 60 s from its built-in tone device, monitor on (ring replay into the "null"
# playback output), against ffmpeg encoding the same tone from a file in
# real time (-re) with the same encoder (libtwolame, 128 kbit/s, stereo,
# psychoacoustic model 3, the model of the library's default speed 0).
#
# Both run at the same time, kept on one and the same processor (taskset),
# so that the machine's load and the processor's speed are the same for
# both; each needs a few per cent of it. The figure is each process's CPU
# time (user and system, all threads, start-up included) per second of
# audio, and their ratio.
#
# Usage: scripts/bench-realtime.sh [BUILD] (default build); the length in
# seconds from QUINDEL_REALTIME_SECONDS (default 60).
set -euo pipefail
build=${1:-build}
seconds=${QUINDEL_REALTIME_SECONDS:-60}
host=$build/bin/quindel-capture
[ -x "$host" ] || { echo "bench-realtime: no $host (build it first)" >&2; exit 1; }
for tool in ffmpeg taskset; do
  command -v $tool > /dev/null || { echo "bench-realtime: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The host's tone device: a sine at half of full scale in both channels.
tone="0.5*sin(2*PI*1000*t)"
ffmpeg -hide_banner -loglevel error -nostdin \
  -f lavfi -i "aevalsrc=$tone|$tone:s=44100:d=$seconds" -f s16le -y "$work/tone.raw"

# The processor this script runs on.
cpu=$(awk '{print $39}' /proc/self/stat)

# CPU seconds of one command: the children's line of the shell's "times",
# user plus system (printed as 0m1.234s 0m0.056s).
cpu_seconds() {
  awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); total += p[1] * 60 + p[2] }
    printf "%.3f\n", total }' "$1"
}

(
  taskset -c "$cpu" "$host" --device tone:1000 --seconds "$seconds" --bitrate 128 --monitor \
    --playback null --set PlayPCMMethod=1 -o "$work/quindel.mp2" --json -q \
    > "$work/quindel.json"
  times > "$work/quindel.times"
) &
quindel=$!
(
  taskset -c "$cpu" ffmpeg -hide_banner -loglevel error -nostdin -re \
    -f s16le -ar 44100 -ac 2 -i "$work/tone.raw" \
    -c:a libtwolame -b:a 128k -psymodel 3 -mode stereo -f mp2 -y "$work/ffmpeg.mp2"
  times > "$work/ffmpeg.times"
) &
ffmpeg=$!
failed=0
wait $quindel || failed=1
wait $ffmpeg || failed=1
if [ $failed -ne 0 ] || ! grep -q '"status":0' "$work/quindel.json"; then
  echo "bench-realtime: a capture failed" >&2
  cat "$work/quindel.json" >&2 || true
  exit 1
fi

q=$(cpu_seconds "$work/quindel.times")
f=$(cpu_seconds "$work/ffmpeg.times")
frames=$(grep -o '"frames_encoded":[0-9]*' "$work/quindel.json" | cut -d: -f2)
qbytes=$(stat -c %s "$work/quindel.mp2")
fbytes=$(stat -c %s "$work/ffmpeg.mp2")
awk -v q="$q" -v f="$f" -v s="$seconds" -v cpu="$cpu" -v frames="$frames" \
  -v qb="$qbytes" -v fb="$fbytes" 'BEGIN {
  printf "=== bench-realtime: %d s of a 1 kHz tone in real time, both on processor %d ===\n", s, cpu
  printf "%-44s %10s %16s %12s\n", "", "CPU s", "CPU s per s", "stream bytes"
  printf "%-44s %10.3f %16.5f %12d\n", "quindel-capture (monitor on, ring replay)", q, q / s, qb
  printf "%-44s %10.3f %16.5f %12d\n", "ffmpeg -re -c:a libtwolame", f, f / s, fb
  printf "quindel_per_ffmpeg %.3f   (frames encoded: %d)\n", q / f, frames
}'

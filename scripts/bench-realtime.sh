#!/usr/bin/env bash
# What a real-time capture costs as a user runs the command (unpinned, the
# command itself, start-up included), against what the same job costs
# without Quindel, each side measured at the same time in one run.
#
# A round runs, all at the same time and unpinned, each for the round's
# length:
#   quindel-capture   the built-in 1 kHz tone device, audio only (-o .mp2);
#   ... monitor on    the same, the monitor in ring replay into "null";
#   ... capture card  the simulated capture card's 1 kHz tone;
#   ffmpeg -re        the same tone from a file in real time, libtwolame;
#   arecord | twolame a capture from a real, paced device (a PulseAudio
#                     null source of our own, tests/support/pulse_daemon.sh)
#                     into the twolame command;
# and, halfway through, libtwolame alone on the round's tone
# (bench_realtime_parts encode); then the synthetic sources alone
# (bench_realtime_parts sources); then, when
# QUINDEL_REALTIME_HOUR is 1 (the default), a simulated hour of the command
# (--simulate, the real encoder) beside the twolame command encoding an
# hour of the same tone from its standard input, both unpinned. The order in
# which a round starts its commands alternates from round to round.
#
# Every encoder runs at 128 kbit/s stereo with psychoacoustic model 3 (the
# library's speed 0). CPU is user plus system of all threads and children
# (getrusage), voluntary context switches likewise (what /proc/PID/status
# counts thread by thread), peak RSS the largest resident set, and the
# anonymous and file-backed parts from /proc/PID/status; the mapped shared
# objects come from /proc/PID/maps read through the run (bench/realtime).
#
# Each goal's ratio is printed as the median over the rounds with its
# spread (lowest to highest round).
#
# Usage: scripts/bench-realtime.sh [BUILD] (default build). Environment:
# QUINDEL_REALTIME_SECONDS (a round's length, default 30),
# QUINDEL_REALTIME_ROUNDS (default 3), QUINDEL_REALTIME_HOUR (0 or 1).
set -euo pipefail
build=${1:-build}
seconds=${QUINDEL_REALTIME_SECONDS:-30}
rounds=${QUINDEL_REALTIME_ROUNDS:-3}
hour=${QUINDEL_REALTIME_HOUR:-1}
host=$build/bin/quindel-capture
parts=$build/bin/bench_realtime_parts
root=$(cd "$(dirname "$0")/.." && pwd)
for f in "$host" "$parts"; do
  [ -x "$f" ] || { echo "bench-realtime: no $f (build it first)" >&2; exit 1; }
done
for tool in ffmpeg twolame; do
  command -v $tool > /dev/null || { echo "bench-realtime: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
pulse=$work/pulse
cleanup() {
  [ -d "$pulse" ] && "$root/tests/support/pulse_daemon.sh" stop "$pulse" capture >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# The tone of the host's tone device: a sine at half of full scale.
tone="0.5*sin(2*PI*1000*t)"
ffmpeg -hide_banner -loglevel error -nostdin \
  -f lavfi -i "aevalsrc=$tone|$tone:s=44100:d=$seconds" -f s16le -y "$work/tone.raw"

# A paced capture device for arecord.
arecord_ok=0
if command -v arecord > /dev/null; then
  "$root/tests/support/pulse_daemon.sh" start "$pulse" capture > /dev/null 2>&1 || true
  [ -f "$pulse/ready" ] && arecord_ok=1
fi
[ $arecord_ok -eq 1 ] || echo "bench-realtime: no arecord or no PulseAudio: its row is left out" >&2

run() { # run NAME COMMAND...: the resources of one command into $work/NAME.use
  local name=$1
  shift
  "$parts" run "$work/$name.use" -- "$@" > "$work/$name.out" 2> "$work/$name.err"
}

quindel_common=(--seconds "$seconds" --bitrate 128 --json -q)
start_round() { # start_round ROUND: the real-time commands, in background
  local r=$1 jobs=()
  jobs+=("run q_off.$r $host --device tone:1000 ${quindel_common[*]} -o $work/q_off.mp2")
  jobs+=("run q_mon.$r $host --device tone:1000 ${quindel_common[*]} --monitor --playback null --set PlayPCMMethod=1 -o $work/q_mon.mp2")
  jobs+=("run q_card.$r $host --source card --card tone:1000 ${quindel_common[*]} -o $work/q_card.mp2")
  jobs+=("run ff.$r ffmpeg -hide_banner -loglevel error -nostdin -re -f s16le -ar 44100 -ac 2 -i $work/tone.raw -c:a libtwolame -b:a 128k -psymodel 3 -mode stereo -f mp2 -y $work/ff.mp2")
  if [ $arecord_ok -eq 1 ]; then
    jobs+=("run ar.$r env HOME=$pulse/home XDG_RUNTIME_DIR=$pulse/run sh -c 'arecord -q -D default -f S16_LE -r 44100 -c 2 -t raw -d $seconds | twolame -r -s 44100 -N 2 -b 128 -m s -P 3 - $work/ar.mp2 2>/dev/null'")
  fi
  local order=("${jobs[@]}")
  if [ $((r % 2)) -eq 0 ]; then
    order=()
    for ((i = ${#jobs[@]} - 1; i >= 0; i--)); do order+=("${jobs[$i]}"); done
  fi
  for j in "${order[@]}"; do
    eval "$j" &
  done
}

for ((r = 1; r <= rounds; r++)); do
  echo "bench-realtime: round $r of $rounds ($seconds s in real time)" >&2
  start_round $r
  # libtwolame alone on the round's tone, halfway through the round, so
  # that it meets the machine as the captures do.
  sleep $((seconds / 2))
  "$parts" encode "$work/tone.raw" > "$work/enc.$r.txt"
  wait
  for q in q_off q_mon q_card; do
    grep -q '"status":0' "$work/$q.$r.out" || {
      echo "bench-realtime: a capture failed ($q, round $r)" >&2
      cat "$work/$q.$r.out" "$work/$q.$r.err" >&2
      exit 1
    }
  done
  "$parts" sources "$seconds" > "$work/src.$r.txt"
  if [ "$hour" = 1 ]; then
    echo "bench-realtime: round $r: a simulated hour beside the twolame command" >&2
    sim_jobs=("run sim.$r $host --simulate --device tone:1000 --seconds 3600 --bitrate 128 --json -q -o $work/sim.mp2"
      "run tl.$r $parts run --stdin-tone 3600,8000 $work/tl.inner.$r.use -- twolame -r -s 44100 -N 2 -b 128 -m s -P 3 - $work/tl.mp2")
    [ $((r % 2)) -eq 0 ] && sim_jobs=("${sim_jobs[1]}" "${sim_jobs[0]}")
    for j in "${sim_jobs[@]}"; do eval "$j" & done
    wait
  fi
done

# One figure per round: field F of NAME's resource line (1 user, 2 sys,
# 3 peak RSS kB, 4 voluntary switches, 6 wall, 7 libav mapped, 8 objects
# mapped, 9 anonymous kB, 10 file-backed kB, 11 and 12 the CPU and the
# voluntary switches of the simulated card's own thread), or CPU (1 + 2).
# q_host is the capture card's run less that thread: what the library, the
# encoder and the command cost beside a card whose hardware is no thread
# of the process.
figure() { # figure NAME FIELD ROUND
  local file=$work/$1.$3.use less=0
  [ "$1" = tl ] && file=$work/tl.inner.$3.use
  [ "$1" = q_host ] && file=$work/q_card.$3.use less=1
  if [ "$2" = cpu ]; then
    awk -v l=$less '{printf "%.4f\n", $1 + $2 - l * $11}' "$file"
  elif [ "$2" = 4 ]; then
    awk -v l=$less '{print $4 - l * $12}' "$file"
  else
    awk -v f="$2" '{print $f}' "$file"
  fi
}
enc_cpu() { awk '{print $1}' "$work/enc.$1.txt"; }
src_cpu() { awk -v f="$2" '{print $f}' "$work/src.$1.txt"; }

# median and spread of the values on standard input: "M (lo-hi)"
summary() {
  sort -g | awk '{v[NR] = $1} END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.5g (%.5g-%.5g)", m, v[1], v[NR] }'
}
ratios() { # ratios EXPR: EXPR evaluated for every round (awk over a, b)
  local r
  for ((r = 1; r <= rounds; r++)); do "$@" $r; done | summary
}
cpu_over() { # cpu_over A B ROUND: A's CPU over B's (B: enc for libtwolame alone)
  local a b
  a=$(figure "$1" cpu "$3")
  if [ "$2" = enc ]; then b=$(enc_cpu "$3"); else b=$(figure "$2" cpu "$3"); fi
  awk -v a="$a" -v b="$b" 'BEGIN {printf "%.4f\n", a / b}'
}
field_over() { # field_over A B FIELD ROUND
  awk -v a="$(figure "$1" "$3" "$4")" -v b="$(figure "$2" "$3" "$4")" \
    'BEGIN {printf "%.4f\n", (b > 0 ? a / b : 0)}'
}
vcs_rate() { # vcs_rate NAME ROUND: voluntary switches a second of wall time
  awk -v v="$(figure "$1" 4 "$2")" -v w="$(figure "$1" 6 "$2")" 'BEGIN {printf "%.2f\n", v / w}'
}
vcs_over() { # vcs_over A B ROUND
  awk -v a="$(vcs_rate "$1" "$3")" -v b="$(vcs_rate "$2" "$3")" 'BEGIN {printf "%.4f\n", a / b}'
}
source_share() { # source_share FIELD ROUND: a source's CPU over the capture's
  awk -v s="$(src_cpu "$2" "$1")" -v q="$(figure q_off cpu "$2")" 'BEGIN {printf "%.4f\n", s / q}'
}
per_second() { # per_second NAME ROUND
  awk -v c="$(figure "$1" cpu "$2")" -v s="$seconds" 'BEGIN {printf "%.5f\n", c / s}'
}
per_second_card() { awk -v c="$(figure q_card 11 "$1")" -v s="$seconds" 'BEGIN {printf "%.5f\n", c / s}'; }
vcs_card() { awk -v v="$(figure q_card 12 "$1")" -v w="$(figure q_card 6 "$1")" 'BEGIN {printf "%.2f\n", v / w}'; }
enc_per_second() { awk -v c="$(enc_cpu "$1")" -v s="$seconds" 'BEGIN {printf "%.5f\n", c / s}'; }
show() { # show NAME FIELD: the field's median and spread over the rounds
  local r
  for ((r = 1; r <= rounds; r++)); do figure "$1" "$2" $r; done | summary
}

rows=(q_off q_mon q_card q_host)
label() {
  case $1 in
  q_off) echo "audio only" ;;
  q_mon) echo "monitor on" ;;
  q_card) echo "capture card" ;;
  q_host) echo "card, host side" ;;
  esac
}
load=$(cut -d' ' -f1-3 /proc/loadavg)
echo
echo "=== bench-realtime: $rounds rounds of $seconds s, unpinned, load average $load ==="
echo "CPU s per s of audio, median (lowest-highest round):"
printf "  %-34s %s\n" "libtwolame alone" "$(ratios enc_per_second)"
for q in "${rows[@]}"; do printf "  %-34s %s\n" "quindel-capture, $(label $q)" "$(ratios per_second $q)"; done
printf "  %-34s %s\n" "ffmpeg -re, libtwolame" "$(ratios per_second ff)"
[ $arecord_ok -eq 1 ] && printf "  %-34s %s\n" "arecord | twolame" "$(ratios per_second ar)"
echo
echo "Goal 1, CPU of the capture (ratio, goal):"
for q in "${rows[@]}"; do
  printf "  %-14s over libtwolame alone %s  (at most 1.5)\n" "$(label $q)" "$(ratios cpu_over $q enc)"
  printf "  %-14s over ffmpeg -re       %s  (at most 0.5)\n" "" "$(ratios cpu_over $q ff)"
  [ $arecord_ok -eq 1 ] &&
    printf "  %-14s over arecord | twolame %s  (at most 1)\n" "" "$(ratios cpu_over $q ar)"
done
echo "Goal 2, voluntary context switches a second:"
for q in "${rows[@]}" ff ar; do
  [ $q = ar ] && [ $arecord_ok -eq 0 ] && continue
  name=$(label $q)
  [ $q = ff ] && name="ffmpeg -re"
  [ $q = ar ] && name="arecord | twolame"
  printf "  %-18s %s\n" "$name" "$(ratios vcs_rate $q)"
done
for q in "${rows[@]}"; do
  printf "  %-14s over ffmpeg -re %s  (at most 1)\n" "$(label $q)" "$(ratios vcs_over $q ff)"
done
echo "  (card, host side: the capture card's run less the simulated card's own filling thread,"
echo "   $(ratios per_second_card) CPU s a second and $(ratios vcs_card) wake-ups a second of it)"
echo "Goal 3, what the capture maps and keeps:"
for q in q_off q_mon q_card; do
  printf "  %-14s libav* mapped: %s; shared objects: %s; peak RSS %s kB (anonymous %s, file-backed %s)\n" \
    "$(label $q)" "$(awk '{print $7 ? "yes" : "no"}' "$work/$q.1.use")" "$(show $q 8)" \
    "$(show $q 3)" "$(show $q 9)" "$(show $q 10)"
done
if [ "$hour" = 1 ]; then
  printf "  %-14s peak RSS %s kB (anonymous %s, file-backed %s)\n" "twolame" "$(show tl 3)" \
    "$(show tl 9)" "$(show tl 10)"
  printf "  audio only, peak RSS over twolame's %s  (at most 1)\n" "$(ratios field_over q_off tl 3)"
fi
[ $arecord_ok -eq 1 ] &&
  printf "  audio only, peak RSS over arecord | twolame's (the larger of the two) %s\n" \
    "$(ratios field_over q_off ar 3)"
echo "Goal 4, a synthetic source's CPU over the audio-only capture's:"
printf "  tone %s  (a few per cent at most)\n" "$(ratios source_share 1)"
printf "  clap %s\n" "$(ratios source_share 2)"
if [ "$hour" = 1 ]; then
  echo "Goal 5, a simulated hour:"
  printf "  quindel-capture --simulate %s CPU s, twolame %s CPU s\n" "$(show sim cpu)" "$(show tl cpu)"
  printf "  quindel-capture --simulate over twolame %s  (at most 1.03)\n" "$(ratios cpu_over sim tl)"
fi

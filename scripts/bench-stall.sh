#!/usr/bin/env bash
# What a sound server's start-up stall costs the wave input: quindel-capture
# recording 2 s from a PulseAudio daemon of its own (a tone played into a
# null sink, its monitor the source: the first buffer comes 1.4 to 2.4 s
# after the open, so the 2 s are mostly the stall), through ALSA's pulse
# plugin and through the native source, against 2 s from the built-in tone
# device (steady capture, no stall). For each: CPU (user and system, all
# threads), the voluntary waits, and the poll calls strace counts, one run
# after the other on the same machine.
#
# Usage: scripts/bench-stall.sh [BUILD] (default build).
set -euo pipefail
build=${1:-build}
host=$(cd "$build/bin" && pwd)/quindel-capture
[ -x "$host" ] || { echo "bench-stall: no $host (build it first)" >&2; exit 1; }
for tool in strace pactl pulseaudio; do
  command -v $tool > /dev/null || { echo "bench-stall: $tool is not installed" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap '"$here/../tests/support/pulse_daemon.sh" stop "$work/server" tone; rm -rf "$work"' EXIT
"$here/../tests/support/pulse_daemon.sh" start "$work/server" tone
[ -e "$work/server/ready" ] || { echo "bench-stall: no sound server: $(cat "$work/server/unavailable")" >&2; exit 1; }
export HOME="$work/server/home" XDG_RUNTIME_DIR="$work/server/run"
export PULSE_SERVER="unix:$work/server/run/pulse/native"

printf '%-14s %8s %8s %8s %8s\n' device user_s sys_s waits polls
for device in alsa:default pulse tone; do
  /usr/bin/time -o "$work/time" -f '%U %S %w' \
    strace -f -c -e trace=poll,ppoll -o "$work/strace" \
    "$host" --device "$device" --seconds 2 -o "$work/out.mp2" -q
  read -r user sys waits < "$work/time"
  polls=$(awk '$NF ~ /^p?poll$/ {n += $4} END {print n + 0}' "$work/strace")
  printf '%-14s %8s %8s %8s %8s\n' "$device" "$user" "$sys" "$waits" "$polls"
done

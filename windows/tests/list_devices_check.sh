#!/usr/bin/env bash
# list_devices_check.sh WINEDIR BIN - quindel_host.exe --list-devices under
# Wine with the tests' PulseAudio daemon: Wine's waveIn and waveOut each
# offer at least device 0, listed by number and name.
set -u
wine_dir=${1:?wine folder}
bin=${2:?bin folder}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh" "$wine_dir"
export PULSE_SERVER=$TEST_PULSE_SERVER
listing=$("$here/wine_run.sh" "$wine_dir" "$bin/quindel_host.exe" --list-devices) || {
  echo "FAIL: quindel_host --list-devices exited with $?"; exit 1; }
echo "$listing"
capture=$(echo "$listing" | sed -n '/^capture (waveIn):$/,/^playback/p' | grep -c '^  [0-9]\+  .')
playback=$(echo "$listing" | sed -n '/^playback (waveOut):$/,$p' | grep -c '^  waveout:[0-9]\+  .')
[ "$capture" -ge 1 ] || { echo "FAIL: no waveIn device listed"; exit 1; }
[ "$playback" -ge 1 ] || { echo "FAIL: no waveOut device listed"; exit 1; }
echo "ok: $capture waveIn and $playback waveOut devices"

#!/usr/bin/env bash
# wine_setup.sh start DIR REGFILE | stop DIR - the Windows tests' world.
#
# start: the Wine prefix DIR/prefix, made once by `wineboot -i` (some
# seconds, until the wineserver has written the registry; later runs reuse
# it); a wineserver that stays for 60 s after its
# last client, so that each run starts in about half a second; the
# settings of REGFILE imported with `wine reg import`; and a PulseAudio
# daemon of our own with HOME and XDG_RUNTIME_DIR in DIR, which Wine's
# waveIn (winepulse.drv) records from:
#   quindel_silence        a null source, 44100 Hz stereo, 20 ms latency,
#                          so that it delivers at real time (the default
#                          source)
#   quindel_tone.monitor   the monitor of a null sink into which a 440 Hz
#                          sine plays
# capture_check.sh picks the default source for each capture.
# stop: ends the daemon and the wineserver.
set -u
cmd=${1:?start or stop}
dir=${2:?wine folder}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh" "$dir"
export PULSE_SERVER=$TEST_PULSE_SERVER

fail() {
  echo "wine_setup: $*" >&2
  exit 1
}

stop_pulse() {
  [ -d "$XDG_RUNTIME_DIR" ] || return 0
  pulseaudio --kill >/dev/null 2>&1 || true
  for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 || return 0
    sleep 0.1
  done
}

case "$cmd" in
start)
  reg=${3:?settings file}
  command -v wine >/dev/null || fail "wine is not installed (make test-windows installs it as root)"
  command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
    fail "pulseaudio and pactl are not installed"
  mkdir -p "$dir/logs" "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  stop_pulse
  wineserver -k >/dev/null 2>&1 || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i </dev/null >"$dir/logs/wineboot.out" 2>"$dir/logs/wineboot.err" ||
      fail "wineboot failed (see $dir/logs/wineboot.err)"
    # The registry files are written when the wineserver ends.
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ] || fail "wineboot made no registry (see $dir/logs/wineboot.err)"
  fi
  wineserver -p60 </dev/null >"$dir/logs/wineserver.out" 2>"$dir/logs/wineserver.err"
  cp "$reg" "$dir/settings.reg"
  wine reg import 'Z:'"$dir/settings.reg" </dev/null >"$dir/logs/reg.out" 2>"$dir/logs/reg.err" ||
    fail "wine reg import failed (see $dir/logs/reg.err)"

  pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target="file:$dir/logs/pulse.log" \
    -L module-native-protocol-unix \
    -L "module-null-source source_name=quindel_silence rate=44100 channels=2 max_latency_msec=20" \
    -L "module-null-sink sink_name=quindel_tone rate=44100 channels=2" \
    </dev/null >/dev/null 2>&1 || fail "pulseaudio did not start (see $dir/logs/pulse.log)"
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || fail "pulseaudio does not answer (see $dir/logs/pulse.log)"
  pactl load-module module-sine sink=quindel_tone frequency=440 >/dev/null || fail "no sine"
  pactl set-default-source quindel_silence || fail "no default source"
  ;;
stop)
  stop_pulse
  wineserver -k >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: $0 start DIR REGFILE | stop DIR" >&2
  exit 2
  ;;
esac

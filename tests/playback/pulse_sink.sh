#!/usr/bin/env bash
# pulse_sink.sh start|stop DIR
#
# A real playback device on a machine without sound hardware, for the ALSA
# playback test: a PulseAudio daemon of our own, with HOME and
# XDG_RUNTIME_DIR in DIR, whose default sink is a null sink at 44100 Hz
# stereo, "quindel_monitor", and whose default source is that sink's
# monitor. ALSA's "default" device (the pulse plugin of libasound2-plugins)
# then plays into the sink, and records from "default" hear what it played.
#
# "start" always succeeds: it writes DIR/ready when the daemon answers, or
# DIR/unavailable with the reason, and the test skips without "ready".
# "stop" ends the daemon that "start" began.
set -u
cmd=${1:?start or stop}
dir=${2:?scratch folder}
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run"
unset PULSE_SERVER PULSE_SOURCE PULSE_SINK

unavailable() {
  echo "$*" > "$dir/unavailable"
  echo "pulse_sink: $*" >&2
  exit 0
}

stop_daemon() {
  [ -d "$XDG_RUNTIME_DIR" ] || return 0
  pulseaudio --kill >/dev/null 2>&1 || true
  for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 || return 0
    sleep 0.1
  done
}

case "$cmd" in
start)
  stop_daemon
  rm -rf "$dir"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  command -v pulseaudio >/dev/null || unavailable "pulseaudio is not installed"
  command -v pactl >/dev/null || unavailable "pactl (pulseaudio-utils) is not installed"
  pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target="file:$dir/pulse.log" \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=quindel_monitor rate=44100 channels=2" \
    || unavailable "pulseaudio did not start (see $dir/pulse.log)"
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || unavailable "pulseaudio does not answer (see $dir/pulse.log)"
  pactl set-default-sink quindel_monitor || unavailable "no default sink"
  pactl set-default-source quindel_monitor.monitor || unavailable "no monitor source"
  touch "$dir/ready"
  ;;
stop)
  stop_daemon
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac

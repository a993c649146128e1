#!/usr/bin/env bash
# pulse_daemon.sh start|stop DIR capture|tone|playback
#
# A real sound device on a machine without sound hardware: a PulseAudio
# daemon of our own, with HOME and XDG_RUNTIME_DIR in DIR. ALSA's "default"
# device (the pulse plugin of libasound2-plugins) then reaches it.
#  capture:  the default source is a null source at 44100 Hz stereo with a
#            short latency (so it delivers at real time, not in bursts), and
#            a second source "quindel_sine" is a 440 Hz sine; PULSE_SOURCE
#            chooses between them.
#  tone:     a 440 Hz sine played into a null sink "quindel_tone" at
#            44100 Hz stereo, whose monitor "quindel_tone.monitor" is the
#            default source: a real tone at real time (the sine source
#            module is not paced).
#  playback: the default sink is a null sink at 44100 Hz stereo,
#            "quindel_monitor", and the default source is that sink's
#            monitor, so that a recording from "default" hears what played.
#
# "start" always succeeds: it writes DIR/ready when the daemon answers, or
# DIR/unavailable with the reason, and the tests skip without "ready".
# "stop" ends the daemon that "start" began.
set -u
cmd=${1:?start or stop}
dir=${2:?scratch folder}
kind=${3:-capture}
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run"
unset PULSE_SERVER PULSE_SOURCE PULSE_SINK

unavailable() {
  echo "$*" > "$dir/unavailable"
  echo "pulse_daemon: $*" >&2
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

case "$kind" in
capture) device="module-null-source source_name=quindel_silence rate=44100 channels=2 max_latency_msec=20" ;;
playback) device="module-null-sink sink_name=quindel_monitor rate=44100 channels=2" ;;
tone) device="module-null-sink sink_name=quindel_tone rate=44100 channels=2" ;;
*) echo "usage: $0 start|stop DIR capture|tone|playback" >&2; exit 2 ;;
esac

case "$cmd" in
start)
  stop_daemon
  rm -rf "$dir"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  command -v pulseaudio >/dev/null || unavailable "pulseaudio is not installed"
  command -v pactl >/dev/null || unavailable "pactl (pulseaudio-utils) is not installed"
  pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target="file:$dir/pulse.log" \
    -L module-native-protocol-unix -L "$device" \
    || unavailable "pulseaudio did not start (see $dir/pulse.log)"
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || unavailable "pulseaudio does not answer (see $dir/pulse.log)"
  if [ "$kind" = capture ]; then
    pactl set-default-source quindel_silence || unavailable "no default source"
    pactl load-module module-sine-source source_name=quindel_sine rate=44100 frequency=440 \
      >/dev/null || unavailable "no sine source"
  elif [ "$kind" = tone ]; then
    pactl set-default-sink quindel_tone || unavailable "no default sink"
    pactl set-default-source quindel_tone.monitor || unavailable "no monitor source"
    pactl load-module module-sine sink=quindel_tone frequency=440 >/dev/null \
      || unavailable "no sine"
  else
    pactl set-default-sink quindel_monitor || unavailable "no default sink"
    pactl set-default-source quindel_monitor.monitor || unavailable "no monitor source"
  fi
  touch "$dir/ready"
  ;;
stop)
  stop_daemon
  ;;
*)
  echo "usage: $0 start|stop DIR capture|playback" >&2
  exit 2
  ;;
esac

#!/usr/bin/env bash
# make demo: a 10-second real-time capture of the built-in test tone (the
# sound card's "tone" device) through quindel-capture into demo/: the
# multiplexer stream demo/capture.mp2, the dump file demo/dump.mp2 and a
# picture of the sync error, demo/report.svg. The Makefile has built
# everything before (and, as root, installed the packages it needs).
set -euo pipefail
build=${1:-build}
host=$build/bin/quindel-capture
if [ ! -x "$host" ]; then
  echo "quindel-capture is not built yet: run make demo" >&2
  exit 1
fi
mkdir -p demo
"$host" --device tone:1000 --seconds 10 -o demo/capture.mp2 --dump demo/dump.mp2 \
  --report demo/report.svg --log
echo "Play it: mpg123 demo/capture.mp2 (Debian package mpg123), or ffplay or vlc."

#!/usr/bin/env bash
# The main job on the built-in test source.
set -euo pipefail
build=${1:-build}
if [ -x "$build/bin/quindel-capture" ]; then
  exec "$build/bin/quindel-capture" --device tone:1000 --seconds 10 -o demo/capture.mp2 --dump demo/dump.mp2
fi
echo "quindel-capture is not built yet" >&2
exit 1

#!/bin/sh
# upward_include_test.sh CHECK README - the layering check on a tree with
# the project's layout table: a base file that includes a control header
# (upward) and a control file that includes a base header (downward), a
# platform file that includes the state (upward), and a host file that
# includes anything. The check must fail, name both upward includes and
# nothing else.
set -eu
check=$1
readme=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/base" "$tree/src/control" "$tree/src/state" "$tree/src/platform/posix" \
  "$tree/tools/host"
cp "$readme" "$tree/README.md"
echo '#include "control/worker.h"' >"$tree/src/base/memory_block.cpp"
echo '#include "base/host_files.h"' >"$tree/src/control/worker.h"
echo '#include <cstdio>' >"$tree/src/base/host_files.h"
echo '#include "state/capture_state.h"' >"$tree/src/platform/posix/clock.cpp"
echo '' >"$tree/src/state/capture_state.h"
printf '#include "control/worker.h"\n#include "state/capture_state.h"\n' >"$tree/tools/host/main.cpp"

if out=$(sh "$check" "$tree"); then
  echo "the check passed a tree with upward includes"
  exit 1
fi
echo "$out"
expected='src/base/memory_block.cpp includes "control/worker.h": src/control/ lies above src/base/
src/platform/posix/clock.cpp includes "state/capture_state.h": src/state/ lies above src/platform/'
if [ "$out" != "$expected" ]; then
  echo "expected exactly:"
  echo "$expected"
  exit 1
fi

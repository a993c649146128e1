#!/usr/bin/env bash
# The installed package: cmake --install of the build tree into a scratch
# prefix, its layout, a consumer project built against it through
# find_package and through pkg-config (and run), and the installed command
# with its silent-frame files.
# Usage: install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR [SANITIZERS]
set -euo pipefail
build=$1
consumer=$2
sanitize=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" || {
  cat "$scratch/install.log"; fail "cmake --install failed"; }
lib=$(dirname "$(find "$prefix" -name libquindel.so.0 | head -1)")
[ -d "$lib" ] || fail "no libquindel.so.0 installed"
for f in include/quindel.h include/quindel_platform.h include/quindel_mux.h \
         share/doc/quindel/examples/minimal_host.c; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
for l in quindel quindel_platform quindel_encoder quindel_mux quindel_playback quindel_capture_card; do
  [ -L "$lib/lib$l.so" ] || fail "lib$l.so not installed"
  readelf -d "$lib/lib$l.so" | grep -q "SONAME.*lib$l.so.0" || fail "lib$l.so has no soname"
done
[ -f "$lib/pkgconfig/quindel.pc" ] || fail "quindel.pc not installed"
[ -f "$lib/cmake/Quindel/QuindelConfig.cmake" ] || fail "QuindelConfig.cmake not installed"
[ -L "$prefix/bin/quindel-capture" ] || fail "bin/quindel-capture is not a link"
[ -f "$lib/quindel/mute128.mp2" ] || fail "the silent frames are not beside the host program"

flags=()
if [ -n "$sanitize" ]; then
  flags=(-DCMAKE_C_FLAGS="-fsanitize=$sanitize" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitize")
fi
export QUINDEL_WAVEIN=tone:1000 QUINDEL_PLAYBACK=null QUINDEL_REGISTRY=$scratch/none.reg
for mode in cmake pkg-config; do
  out=$scratch/consumer-$mode
  PKG_CONFIG_PATH=$lib/pkgconfig cmake -S "$consumer" -B "$out" -DQUINDEL_FIND=$mode \
    -DCMAKE_PREFIX_PATH="$prefix" -DMINIMAL_HOST_SOURCE="$prefix/share/doc/quindel/examples/minimal_host.c" \
    "${flags[@]}" > "$out.log" 2>&1 || { cat "$out.log"; fail "$mode: configure failed"; }
  cmake --build "$out" >> "$out.log" 2>&1 || { cat "$out.log"; fail "$mode: build failed"; }
  # pkg-config gives no run path: the loader finds the libraries by
  # LD_LIBRARY_PATH, as it would by ldconfig in a system prefix.
  run=()
  [ "$mode" = pkg-config ] && run=(env LD_LIBRARY_PATH="$lib")
  "${run[@]}" "$out/stream_host" "$scratch/$mode-stream.mp2" || fail "$mode: stream_host failed"
  "${run[@]}" "$out/minimal_host" 1 "$scratch/$mode-dump.mp2" || fail "$mode: minimal_host failed"
  [ -s "$scratch/$mode-dump.mp2" ] || fail "$mode: minimal_host wrote no audio"
done

# The installed command finds its libraries, its simulation build and its
# silent frames (300 ms of start-up delay: 11 silent frames).
for run in "--simulate" "--device tone:1000"; do
  json=$("$prefix/bin/quindel-capture" $run --seconds 1 --start-delay 300 --json -q) ||
    fail "quindel-capture $run failed"
  echo "$json" | grep -q '"frames_silent":11,' || fail "quindel-capture $run: $json"
done
# ... and the modules it loads on demand: the container writer and the PNG report.
"$prefix/bin/quindel-capture" --device tone:1000 --seconds 1 -q -o "$scratch/c.mkv" \
  --report "$scratch/r.png" || fail "quindel-capture into a container with a PNG report failed"
[ -s "$scratch/c.mkv" ] && [ -s "$scratch/r.png" ] || fail "no container or no PNG report"
# The log for an ordinary user of the installed command: not in the
# install's lib/quindel/ (root's), but beside -o or in the current folder;
# two runs at the same time in one folder each keep their own whole log.
# Needs root to become another user (setpriv); skipped otherwise.
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
  chmod 755 "$scratch"
  home=$scratch/user
  mkdir "$home"
  chown 65534:65534 "$home"
  as_user() { (cd "$home" && setpriv --reuid=65534 --regid=65534 --clear-groups "$@"); }
  host=$prefix/bin/quindel-capture
  as_user "$host" --device tone:1000 --seconds 2 --log -q 2> "$scratch/a.err" & a=$!
  as_user "$host" --device tone:1000 --seconds 2 --log -q 2> "$scratch/b.err" & b=$!
  wait $a || fail "the first log run failed: $(cat "$scratch/a.err")"
  wait $b || fail "the second log run failed: $(cat "$scratch/b.err")"
  for log in AudioErr.txt AudioErr-2.txt; do
    [ "$(grep -c '^FC:' "$home/$log")" = 1 ] || fail "$log is not one run's whole log"
  done
  [ ! -e "$lib/quindel/AudioErr.txt" ] || fail "a log was written into the install"
  if ls -A "$home" | grep -q '^\.quindel-capture-'; then fail "a run's folder was left"; fi
  json=$(as_user "$host" --simulate --seconds 40 -o "$home/s.mp2" --log="$home/sim.txt" --json -q) ||
    fail "quindel-capture --log=PATH failed"
  echo "$json" | grep -q "\"log\":\"$home/sim.txt\"" || fail "the JSON has no log: $json"
  grep -q '^In_S:96;Time: 0: 0:15;' "$home/sim.txt" || fail "sim.txt has no drift record"
  # An output folder the user cannot write is refused before the capture.
  as_user "$host" --simulate --seconds 1 -o "$lib/quindel/s.mp2" -q 2> "$scratch/c.err" &&
    fail "a capture into $lib/quindel ran"
  grep -q "s.mp2: the folder .* is not writable" "$scratch/c.err" || fail "$(cat "$scratch/c.err")"
fi
echo "install test: ok"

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
echo "install test: ok"

#!/usr/bin/env bash
# The Debian packages on this machine: installed with apt (which brings what
# they depend on), used as a user would (the command's version, a short
# capture, its manual page and completion; the example host built against
# the installed library with pkg-config and with CMake, and run), removed
# again, leaving nothing behind: every file the packages installed is gone,
# and the files named for Quindel outside the build trees are what they were.
# Needs root. Usage: package-test.sh PACKAGE_DIR (the .deb files of make package)
set -euo pipefail
dir=$(cd "${1:?usage: package-test.sh PACKAGE_DIR}" && pwd)
packages=(libquindel0 libquindel-dev quindel-capture)
apt_get() { apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"; }
fail() { echo "package test: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "installing packages needs root"
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$dir/${p}_"*.deb 2> /dev/null | head -1)
  [ -n "$deb" ] || fail "no ${p}_*.deb in $dir"
  debs+=("$deb")
done
# The libraries loaded when a run uses them, which dpkg-shlibdeps cannot
# see, are named among the packages' relations.
dpkg-deb -f "${debs[0]}" Depends | grep -q 'libasound2 (>= ' ||
  fail "libquindel0 does not depend on libasound2: $(dpkg-deb -f "${debs[0]}" Depends)"
dpkg-deb -f "${debs[0]}" Recommends | grep -q 'libpulse0' || fail "libquindel0 recommends no libpulse0"
dpkg-deb -f "${debs[2]}" Recommends | grep -q 'libmpg123-0 (>= ' ||
  fail "quindel-capture does not recommend libmpg123-0: $(dpkg-deb -f "${debs[2]}" Recommends)"
scratch=$(mktemp -d)
installed() { dpkg-query -W -f='${Status}\n' "$1" 2> /dev/null | grep -q '^install ok installed'; }
remove() {
  local there=()
  for p in "${packages[@]}"; do installed "$p" && there+=("$p"); done
  [ ${#there[@]} = 0 ] || apt_get purge "${there[@]}" > "$scratch/purge.log" 2>&1
}
trap 'remove || true; rm -rf "$scratch"' EXIT

# The files named for Quindel, outside the build trees and scratch folders.
quindel_files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /work -o -path /var/tmp -o -path "$scratch" \) -prune -o \
    -iname '*quindel*' -print 2> /dev/null | sort
}
remove # a run that was stopped half-way
quindel_files > "$scratch/before.txt"

echo "package test: installing ${debs[*]##*/}"
apt_get install "${debs[@]}" > "$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log"; fail "apt-get install failed"; }
for p in "${packages[@]}"; do
  installed "$p" || fail "$p is not installed"
  dpkg -L "$p" >> "$scratch/owned.txt"
done

# Release builds, stripped: no debugging sections in what was installed.
while read -r path; do
  if [ -f "$path" ] && [ ! -L "$path" ] && head -c 4 "$path" | grep -q 'ELF'; then
    ! readelf -S "$path" | grep -Eq '\.(debug_info|symtab)' || fail "$path is not stripped"
  fi
done < "$scratch/owned.txt"

# The command: its version and the libraries it loaded, a short capture of
# the built-in tone that ffprobe reads as MPEG audio, the silent frames of a
# start-up delay, the manual page and the completion.
version=$(quindel-capture --version) || fail "quindel-capture --version failed"
echo "$version"
echo "$version" | head -1 | grep -Eq '^quindel-capture [0-9]+\.[0-9]+\.[0-9]+$' ||
  fail "the version's first line: $(echo "$version" | head -1)"
for lib in libquindel twolame libasound; do
  echo "$version" | grep -q "^  $lib " || fail "--version does not name $lib"
done
cd "$scratch"
json=$(quindel-capture --device tone:1000 --playback null --seconds 2 --start-delay 300 \
  -o "$scratch/tone.mp2" --json -q) || fail "the capture failed: $json"
echo "$json" | grep -q '"frames_silent":11,' || fail "no silent frames of the start-up delay: $json"
codec=$(ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 "$scratch/tone.mp2")
[ "$codec" = "mp2,44100" ] || fail "ffprobe reads the capture as '$codec'"
# A container: the multiplexer loads the installed container module.
quindel-capture --device tone:1000 --playback null --seconds 2 --video testsrc \
  -o "$scratch/tone.mkv" -q || fail "the container capture failed"
streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$scratch/tone.mkv" | sort | tr '\n' ' ')
[ "$streams" = "audio video " ] || fail "ffprobe reads the container's streams as '$streams'"
quindel-capture --simulate --seconds 30 --json -q > /dev/null || fail "the simulation build failed"
zcat /usr/share/man/man1/quindel-capture.1.gz | grep -q '^\.SH OPTIONS' || fail "no manual page"
[ "$(man -w quindel-capture)" = /usr/share/man/man1/quindel-capture.1.gz ] ||
  fail "man does not find quindel-capture(1)"
words=$(bash --norc -c '. /usr/share/bash-completion/completions/quindel-capture
  COMP_WORDS=(quindel-capture --sou); COMP_CWORD=1; _quindel_capture; echo "${COMPREPLY[*]}"')
[ "$words" = --source ] || fail "the completion of --sou is '$words'"

# The example host against the installed package, with pkg-config and with
# CMake, and run on the built-in tone.
examples=/usr/share/doc/quindel/examples
export QUINDEL_WAVEIN=tone:1000 QUINDEL_PLAYBACK=null QUINDEL_REGISTRY=$scratch/none.reg
# shellcheck disable=SC2046
cc -Wall -Werror -o "$scratch/minimal_pc" "$examples/minimal_host.c" \
  $(pkg-config --cflags --libs quindel) || fail "minimal_host.c does not build with pkg-config"
cmake -S "$examples" -B "$scratch/minimal_cmake" > "$scratch/cmake.log" 2>&1 &&
  cmake --build "$scratch/minimal_cmake" >> "$scratch/cmake.log" 2>&1 ||
  { cat "$scratch/cmake.log"; fail "minimal_host.c does not build with CMake"; }
for host in "$scratch/minimal_pc" "$scratch/minimal_cmake/minimal_host"; do
  "$host" 1 "$scratch/dump.mp2" || fail "$host failed"
  [ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$scratch/dump.mp2")" = mp2 ] ||
    fail "$host wrote no MPEG audio"
  rm -f "$scratch/dump.mp2"
done
cd /

echo "package test: removing ${packages[*]}"
remove || { cat "$scratch/purge.log"; fail "apt-get purge failed"; }
for p in "${packages[@]}"; do
  ! installed "$p" || fail "$p is still installed"
  dpkg-query -W "$p" > /dev/null 2>&1 && ! dpkg-query -W -f='${Status}' "$p" | grep -q 'not-installed' &&
    fail "$p is still known to dpkg: $(dpkg-query -W -f='${Status}' "$p")"
done
# What the packages installed, files and links, is gone (folders stay that
# other packages share, such as /usr/lib/x86_64-linux-gnu).
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    [ -d "$path" ] && [ ! -L "$path" ] && continue
    fail "$path is left behind"
  fi
done < <(sort -u "$scratch/owned.txt")
for p in "${packages[@]}"; do
  [ ! -e "/usr/share/doc/$p" ] || fail "/usr/share/doc/$p is left behind"
done
quindel_files > "$scratch/after.txt"
diff "$scratch/before.txt" "$scratch/after.txt" || fail "files named for Quindel differ after removal"
echo "package test: ok"

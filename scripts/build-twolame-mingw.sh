#!/usr/bin/env bash
# Builds a static libtwolame for 32-bit Windows from Debian's source package
# (twolame 0.4.0) with the MinGW-w64 cross compiler. Usage: DEST_DIR.
# Leaves DEST/include/twolame.h and DEST/lib/libtwolame.a. JOBS (default:
# every processor) sets the build's parallel jobs.
set -euo pipefail
dest=$(realpath -m "$1")
[ -f "$dest/lib/libtwolame.a" ] && exit 0
if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "no deb-src entry in the apt sources; as root run: make windows" >&2
    exit 1
  fi
  # A deb-src entry beside the deb one, with the same suites.
  src=$(grep -l '^Types: deb' /etc/apt/sources.list.d/*.sources | head -n 1)
  sed 's/^Types: deb$/Types: deb-src/' "$src" >/etc/apt/sources.list.d/quindel-deb-src.sources
  apt-get -o DPkg::Lock::Timeout=600 update -qq
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source -qq --download-only twolame >/dev/null 2>&1 || apt-get source -qq --download-only twolame
dpkg-source -x --no-check twolame_*.dsc tw >/dev/null
cd tw
CFLAGS="-O2" ./configure -q --host=i686-w64-mingw32 --disable-shared --enable-static --prefix="$dest" >/dev/null
make -s -C libtwolame -j"${JOBS:-$(nproc)}" >/dev/null
mkdir -p "$dest/lib" "$dest/include"
cp libtwolame/.libs/libtwolame.a "$dest/lib/"
cp libtwolame/twolame.h "$dest/include/"
echo "libtwolame for Windows in $dest"

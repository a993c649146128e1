#!/usr/bin/env bash
# Installs the Debian packages listed in a package list (default
# scripts/packages.txt) that are missing. As root it runs apt-get update and
# apt-get install; as another user it prints the one apt-get line needed and
# fails. Packages with an ":i386" suffix turn on the i386 architecture first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list=${1:-$here/packages.txt}
mapfile -t wanted < <(grep -v '^\s*#' "$list" | grep -v '^\s*$' | awk '{print $1}')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; run as root:" >&2
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}" >&2
  else
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  fi
  exit 1
fi
echo "installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -q i386; then
  dpkg --add-architecture i386
fi
# Another apt or dpkg run on the machine holds its locks for a while: wait
# for them (up to ten minutes) instead of failing at once.
lock=(-o DPkg::Lock::Timeout=600)
apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -qq "${missing[@]}"

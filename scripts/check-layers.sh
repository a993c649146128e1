#!/bin/sh
# check-layers.sh [ROOT] - every source file includes headers of its own
# layer or of the layers below it, never of one above.
#
# The layers are those of the README's layout table (ROOT/README.md, the
# table under "## Layout"), top to bottom: one row a layer, its folders in
# backticks in the second column. That table is the one place they are
# written down; this script only reads it.
#
# A quoted include ("x/y.h") is looked up as the compilers do here: beside
# the including file, then in src/, include/ and tests/. One that is found
# nowhere (a system header, a header of a tool's own include path) is
# ignored. A file or header in no layer's folder is not checked.
#
# Prints every include that goes upward and exits 1 when there is one.
set -eu
root=${1:-$(dirname "$0")/..}
cd "$root"

# "LEVEL FOLDER" lines, level 1 the top layer.
layers=$(awk '
  /^## / { inLayout = ($0 == "## Layout") }
  inLayout && /^\|/ && !/^\|[- |]*\|$/ {
    split($0, cell, "|")
    if (cell[3] !~ /`/) next
    ++level
    text = cell[3]
    while (match(text, /`[^`]*`/)) {
      print level, substr(text, RSTART + 1, RLENGTH - 2)
      text = substr(text, RSTART + RLENGTH)
    }
  }' README.md)
if [ -z "$layers" ]; then
  echo "check-layers: no layers found in the layout table of README.md" >&2
  exit 1
fi

# The layer of a path: its deepest folder's level, or nothing.
layer_of() {
  echo "$layers" | awk -v path="$1" '
    { folder = $2; sub(/\/$/, "", folder) }
    index(path "/", folder "/") == 1 && length(folder) > best { best = length(folder); level = $1 }
    END { if (level) print level }'
}

# The name of a level's layer: its first folder.
folder_of() {
  echo "$layers" | awk -v level="$1" '$1 == level { print $2; exit }'
}

folders=$(echo "$layers" | awk '{ sub(/\/$/, "", $2); print $2 }')
status=0
for file in $(find $folders -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort -u); do
  own=$(layer_of "$file")
  [ -n "$own" ] || continue
  dir=$(dirname "$file")
  for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
    found=
    for candidate in "$dir/$header" "src/$header" "include/$header" "tests/$header"; do
      if [ -f "$candidate" ]; then
        found=$candidate
        break
      fi
    done
    [ -n "$found" ] || continue
    theirs=$(layer_of "$found")
    if [ -n "$theirs" ] && [ "$theirs" -lt "$own" ]; then
      echo "$file includes \"$header\": $(folder_of "$theirs") lies above $(folder_of "$own")"
      status=1
    fi
  done
done
exit $status

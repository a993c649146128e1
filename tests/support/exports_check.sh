#!/bin/sh
# exports_check.sh LIBRARY PATTERN - the shared library's dynamic symbol
# table defines only names that match PATTERN (an extended regular
# expression), and at least one. Prints every other name it defines.
set -eu
names=$(nm -D --defined-only "$1" | awk '{ print $NF }')
others=$(echo "$names" | grep -Ev "$2" || true)
if [ -n "$others" ]; then
  echo "$1 also exports:"
  echo "$others"
  exit 1
fi
echo "$names" | grep -Eq "$2" || { echo "$1 exports nothing of $2"; exit 1; }

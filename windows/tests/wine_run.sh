#!/usr/bin/env bash
# wine_run.sh DIR PROGRAM [ARGS...] - runs one Windows program under Wine in
# the tests' environment (wine_env.sh) and passes its exit code on.
#
# Wine's background services inherit the standard streams of the first
# Wine process and hold them open; a pipe (ctest's) would then not close
# until they end. So the program writes into files, which are then copied
# out: its standard output without the CR of its CRLF line ends, its
# standard error as it came.
set -u
wine_dir=${1:?wine folder}
program=${2:?program}
shift 2
. "$(dirname "$0")/wine_env.sh" "$wine_dir"
[ -f "$WINEPREFIX/system.reg" ] || { echo "wine_run: no prefix in $WINEPREFIX (wine_setup.sh start)" >&2; exit 1; }
logs=$(mktemp -d "$wine_dir/logs/run.XXXXXX")
wine "$program" "$@" </dev/null >"$logs/stdout" 2>"$logs/stderr"
rc=$?
tr -d '\r' <"$logs/stdout"
cat "$logs/stderr" >&2
rm -rf "$logs"
exit $rc

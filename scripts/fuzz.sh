#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a bounded time.
#   scripts/fuzz.sh BUILD SECONDS
# Each target starts from its seeds (tests/fuzz/corpus/NAME) and the kept
# findings (tests/fuzz_regressions/NAME) and grows a working corpus in
# BUILD/fuzz-corpus/NAME. A finding is written to BUILD/fuzz-findings/NAME/;
# the script then fails and says how to keep it as a test case.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for name in settings framer ring mute; do
  exe=$build/bin/fuzz_$name
  corpus=$build/fuzz-corpus/$name
  findings=$build/fuzz-findings/$name
  mkdir -p "$corpus" "$findings"
  echo "=== fuzz_$name for ${seconds}s ==="
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "$root/tests/fuzz/corpus/$name" \
      "$root/tests/fuzz_regressions/$name" 2>"$build/fuzz-$name.log"; then
    tail -40 "$build/fuzz-$name.log" >&2
    echo "fuzz_$name found a failing input in $findings/:" >&2
    ls "$findings" >&2
    echo "keep it as a test case: cp $findings/<file> tests/fuzz_regressions/$name/" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz-$name.log" || true
  fi
done
exit $status

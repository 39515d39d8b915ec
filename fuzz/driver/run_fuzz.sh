#!/usr/bin/env bash
# One bounded libFuzzer run, as a test: TARGET SEEDS SECONDS FINDINGS
# The corpus the run grows is a temporary copy of SEEDS, removed afterwards; an input that
# fails is kept in FINDINGS (in the build tree) to be replayed.
# The run is bounded in time, not in inputs: a loaded machine tries fewer of them in the same
# SECONDS and fails no test for it. -timeout is a bound against a hanging input only (the
# slowest takes well under a second); libFuzzer names the input and the time when it is hit.
set -uo pipefail
target=$1 seeds=$2 seconds=$3 findings=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$findings"
cp "$seeds"/* "$work/corpus/" 2>/dev/null || true

"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$work/corpus" >"$work/log" 2>&1
status=$?

grep -E '^(INFO: seed corpus|Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/log" || true
echo "corpus: $(ls "$seeds" | wc -l) seeds, $(ls "$work/corpus" | wc -l) inputs after the run"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log"
  echo "fuzz run failed with status $status; the input is in $findings"
fi
exit "$status"

#!/usr/bin/env bash
# A fuzzing campaign: every target of fuzz/ (each fuzz/NAME_fuzz.cpp, found afresh on each run)
# for SECONDS each, by WORKERS libFuzzer processes at once over one corpus, then per target the
# inputs executed, the findings and the peak RSS (libFuzzer's -print_final_stats).
#
#   bash scripts/fuzz-campaign.sh [--seconds S] [--workers W] [--only REGEX] [--record]
#
#   --seconds S   time per target (default 600)
#   --workers W   processes per target at once (default 4; the machine is shared)
#   --only REGEX  the targets whose names match (default: all)
#   --record      writes the table into README.md as a dated record of this run
#
# It builds the fuzz tree (BUILD_DIR/fuzz, made by scripts/build.sh) first. The corpus of target
# NAME grows in BUILD_DIR/fuzz/campaign/NAME/corpus, from the committed seeds, and a campaign goes
# on from the last one's corpus; an input that fails is kept in .../NAME/findings and named on
# the target's line. A worker that found something starts again until its time is up, so a
# finding costs the campaign no time. Exit status 1 if anything was found.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
. "$root/scripts/readme-figures.sh"

seconds=600 workers=4 only=. record=no
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --record) record=yes; shift ;;
    *) echo "usage: $0 [--seconds S] [--workers W] [--only REGEX] [--record]" >&2; exit 2 ;;
  esac
done

if [ ! -f "$build/fuzz/CMakeCache.txt" ]; then
  echo "no fuzz tree in $build/fuzz: run scripts/build.sh first" >&2
  exit 2
fi
cmake --build "$build/fuzz" -j "$workers" >/dev/null || { echo "the fuzz tree does not build" >&2; exit 2; }

targets=()
for source in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  [[ $name =~ $only ]] && targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz target matches '$only'" >&2
  exit 2
fi

# One worker: libFuzzer runs, one after another, until the time is up; each writes its log.
worker() {
  local bin=$1 dir=$2 id=$3 end=$4 run=0 now
  while now=$(date +%s); [ "$now" -lt "$end" ]; do
    "$bin" -max_total_time=$((end - now)) -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/" "$dir/corpus" >"$dir/logs/worker-$id-$run.log" 2>&1
    run=$((run + 1))
  done
}

started=$(run_record)
table="| target | inputs | findings | peak RSS |"$'\n'"|---|---:|---:|---:|"
found=0
printf '%-14s %14s %9s %10s\n' target inputs findings "peak RSS"
for name in "${targets[@]}"; do
  bin=$build/fuzz/bin/fuzz_$name
  dir=$build/fuzz/campaign/$name
  if [ ! -x "$bin" ]; then
    printf '%-14s not built (%s)\n' "$name" "$bin"
    found=1
    continue
  fi
  mkdir -p "$dir/corpus" "$dir/findings"
  rm -rf "$dir/logs"
  mkdir -p "$dir/logs"
  cp -n "$root/fuzz/corpus/$name"/* "$dir/corpus/" 2>/dev/null || true
  stamp=$dir/logs/started
  touch "$stamp"
  end=$(($(date +%s) + seconds))
  pids=()
  for ((w = 0; w < workers; w++)); do
    worker "$bin" "$dir" "$w" "$end" &
    pids+=($!)
  done
  wait "${pids[@]}"

  inputs=$(cat "$dir"/logs/worker-*.log | awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }')
  rss=$(cat "$dir"/logs/worker-*.log | awk '/^stat::peak_rss_mb:/ { if ($2 > m) m = $2 } END { print m + 0 }')
  findings=$(find "$dir/findings" -type f -newer "$stamp" | sort)
  count=$(printf '%s' "$findings" | grep -c . || true)
  printf '%-14s %14s %9s %7s MB\n' "$name" "$inputs" "$count" "$rss"
  for f in $findings; do echo "    $f"; done
  [ "$count" -eq 0 ] || found=1
  table+=$'\n'"| \`$name\` | $(group_digits "$inputs") | $count | $rss MB |"
done

if [ "$record" = yes ]; then
  write_readme_figures "$root/README.md" fuzz-campaign \
    "One campaign, started $started: $seconds s per target, $workers workers each (\`bash scripts/fuzz-campaign.sh --seconds $seconds --workers $workers --record\`)."$'\n\n'"$table"
fi
exit "$found"

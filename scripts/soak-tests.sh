#!/usr/bin/env bash
# Looks for tests that fail by chance. Not part of CI: it takes long, so start it in the
# background and let it run while you work.
#   scripts/soak-tests.sh [-n N] [-m M] [MODE...]
# Modes, in this order unless given:
#   all      the test command (scripts/test.sh) N times on all cores
#   two      the test command N times on two cores (taskset -c 0,1)
#   timing   the tests labelled `timing` (threads, dialogs, live edit) under
#            ctest --repeat until-fail:M, while the test command runs the other tests over and
#            over beside them on the same build tree, which loads the machine and its wineserver
# Each mode ends with a line "MODE: N passed, N failed"; the logs are in BUILD_DIR/soak/. Exit
# status 1 if anything failed. N defaults to 5, M to 30.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build

runs=5
repeats=30
while getopts "n:m:h" option; do
  case "$option" in
    n) runs=$OPTARG ;;
    m) repeats=$OPTARG ;;
    *) sed -n '2,13p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
modes=("$@")
[ "${#modes[@]}" -gt 0 ] || modes=(all two timing)
for mode in "${modes[@]}"; do
  case "$mode" in
    all | two | timing) ;;
    *) echo "soak-tests: unknown mode '$mode' (all, two, timing)" >&2; exit 2 ;;
  esac
done
case "$runs$repeats" in
  *[!0-9]*) echo "soak-tests: -n and -m take whole numbers" >&2; exit 2 ;;
esac

logs=$build/soak
mkdir -p "$logs"
summary=()
status=0
two_cores=0,1
[ "$(nproc --all)" -ge 2 ] || two_cores=0

say() { echo "soak-tests: $*"; }

# The failed tests of a ctest log, one a line.
failed_tests() { sed -n '/The following tests FAILED:/,$p' "$1" | grep -E '^[[:space:]]+[0-9]+ - ' || true; }

# mode LABEL COMMAND...: runs COMMAND N times, each with a log of its own.
full_runs() {
  local mode=$1 passed=0 failed=0 i start seconds log
  shift
  for i in $(seq 1 "$runs"); do
    log=$logs/$mode-$i.log
    start=$(date +%s)
    if "$@" >"$log" 2>&1; then
      passed=$((passed + 1))
      seconds=$(($(date +%s) - start))
      say "$mode run $i of $runs passed in $seconds s"
    else
      failed=$((failed + 1))
      seconds=$(($(date +%s) - start))
      say "$mode run $i of $runs FAILED in $seconds s (log: $log)"
      failed_tests "$log"
    fi
  done
  summary+=("$mode: $passed passed, $failed failed ($runs runs of the test command)")
  [ "$failed" -eq 0 ] || status=1
}

timing_runs() {
  local log=$logs/timing.log load_log=$logs/timing-load.log
  stop=$logs/timing.stop
  rm -f "$stop"
  # A built tree and a running session first, so that the load and the repeats start together.
  { "$root/scripts/install-deps.sh" && "$root/scripts/build.sh"; } >"$logs/timing-build.log" 2>&1 ||
    { say "timing: the build failed (log: $logs/timing-build.log)"; exit 1; }
  . "$root/scripts/wine-session.sh"
  zelkin_wine_start "$build/win32"
  # Whatever ends this script also ends the load after its round (its own use of the session
  # keeps the server up until then).
  trap 'touch "$stop"; zelkin_wine_stop' EXIT

  # The load: the test command over every other test, again and again, until told to stop. Each
  # round starts and stops its own use of the shared wineserver while the repeats use it.
  : >"$load_log"
  (
    round=0
    while [ ! -e "$stop" ]; do
      round=$((round + 1))
      if bash "$root/scripts/test.sh" -LE timing >"$logs/timing-load-round.log" 2>&1; then
        echo "load round $round passed" >>"$load_log"
      else
        echo "load round $round FAILED" >>"$load_log"
        failed_tests "$logs/timing-load-round.log" >>"$load_log"
        cp "$logs/timing-load-round.log" "$logs/timing-load-round-$round.log"
      fi
    done
  ) &
  local load=$!

  local result=0 start seconds
  start=$(date +%s)
  (cd "$build" && ctest -L timing --repeat "until-fail:$repeats" -j "$(nproc)" --timeout 600 \
    --output-on-failure) >"$log" 2>&1 || result=$?
  seconds=$(($(date +%s) - start))
  touch "$stop"
  say "timing: repeats done in $seconds s; waiting for the load's current round to end"
  wait "$load" || true
  rm -f "$stop"

  local tests failed
  tests=$(grep -oE 'out of [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || echo 0)
  failed=$(grep -oE '[0-9]+ tests failed out of' "$log" | tail -1 | grep -oE '^[0-9]+' || echo "$tests")
  if [ "$result" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=$tests; fi
  [ "$result" -eq 0 ] || { say "timing: FAILED (log: $log)"; failed_tests "$log"; status=1; }
  local rounds load_failed
  rounds=$(grep -c '^load round' "$load_log" || true)
  load_failed=$(grep -c 'FAILED' "$load_log" || true)
  summary+=("timing: $((tests - failed)) passed, $failed failed ($tests tests, each $repeats times in a row until one fails)")
  summary+=("load beside it: $((rounds - load_failed)) passed, $load_failed failed (rounds of the test command over the other tests)")
  [ "$load_failed" -eq 0 ] || status=1
}

for mode in "${modes[@]}"; do
  case "$mode" in
    all) full_runs all bash "$root/scripts/test.sh" ;;
    two) full_runs two taskset -c "$two_cores" bash "$root/scripts/test.sh" ;;
    timing) timing_runs ;;
  esac
done

echo
printf '%s\n' "${summary[@]}"
exit "$status"

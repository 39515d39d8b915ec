#!/usr/bin/env bash
# Looks for tests that fail by chance. Not part of CI: it takes long, so start it in the
# background and let it run while you work.
#   scripts/soak-tests.sh [-n N] [-m M] [-r R] [MODE...]
# Modes, in this order unless given:
#   all        the test command (scripts/test.sh) N times on all cores
#   two        the test command N times on two cores (taskset -c 0,1)
#   timing     the tests labelled `timing` (threads, dialogs, live edit) under
#              ctest --repeat until-fail:M, while the test command runs the other tests over and
#              over beside them on the same build tree, which loads the machine and its wineserver
#   interrupt  tests/player/trelvo-host/commands/process_interrupt_test.sh with R rounds (Ctrl+C at a random
#              moment of a random kind of run), seeded by ZELKIN_INTERRUPT_SEED or a new seed,
#              ZELKIN_INTERRUPT_JOBS rounds at a time; how long after the signal each run ended
#              goes to BUILD_DIR/soak/interrupt-times.txt, its median and maximum per kind to the log
# Each mode ends with a line "MODE: N passed, N failed"; the logs are in BUILD_DIR/soak/. Exit
# status 1 if anything failed. N defaults to 5, M to 30, R to 1000.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build

runs=5
repeats=30
rounds=1000
while getopts "n:m:r:h" option; do
  case "$option" in
    n) runs=$OPTARG ;;
    m) repeats=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *) sed -n '2,18p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
modes=("$@")
[ "${#modes[@]}" -gt 0 ] || modes=(all two timing interrupt)
for mode in "${modes[@]}"; do
  case "$mode" in
    all | two | timing | interrupt) ;;
    *) echo "soak-tests: unknown mode '$mode' (all, two, timing, interrupt)" >&2; exit 2 ;;
  esac
done
case "$runs$repeats$rounds" in
  *[!0-9]*) echo "soak-tests: -n, -m and -r take whole numbers" >&2; exit 2 ;;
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

interrupt_runs() {
  local log=$logs/interrupt.log times=$logs/interrupt-times.txt seed result=0 start seconds counts
  seed=${ZELKIN_INTERRUPT_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
  { "$root/scripts/install-deps.sh" && "$root/scripts/build.sh"; } >"$logs/interrupt-build.log" 2>&1 ||
    { say "interrupt: the build failed (log: $logs/interrupt-build.log)"; exit 1; }
  start=$(date +%s)
  (
    . "$root/scripts/wine-session.sh"
    zelkin_wine_start "$build/win32"
    rm -f "$times"
    ZELKIN_INTERRUPT_SEED=$seed ZELKIN_INTERRUPT_ROUNDS=$rounds ZELKIN_INTERRUPT_TIMES=$times ZELKIN_INTERRUPT_ONLY='' \
      bash "$root/tests/player/trelvo-host/commands/process_interrupt_test.sh" "$build/win32"
  ) >"$log" 2>&1 || result=$?
  seconds=$(($(date +%s) - start))
  say "interrupt: $rounds rounds in $seconds s, seed $seed"
  # How long after the signal the runs ended, per kind (measured, never a failure).
  if [ -s "$times" ]; then
    sort -k 2,2 -k 6,6n "$times" | awk '
      function report() { if (n) printf "  %-15s median %6d ms, max %6d ms (%d rounds)\n", kind, ms[int((n + 1) / 2)], ms[n], n }
      $2 != kind { report(); kind = $2; n = 0 }
      { ms[++n] = $6 }
      END { report() }' >"$logs/interrupt-ends.txt"
    { echo "end after the signal, per kind:"; cat "$logs/interrupt-ends.txt"; } >>"$log"
  fi
  counts=$(grep -oE '^rounds: [0-9]+ passed, [0-9]+ failed' "$log" | tail -1 || true)
  if [ -z "$counts" ]; then
    say "interrupt: the test did not run its rounds (log: $log)"
    counts="rounds: 0 passed, $rounds failed"
  fi
  [ "$result" -eq 0 ] || { say "interrupt: FAILED, seed $seed (log: $log)"; grep '^FAIL' "$log" | head -n 20 || true; status=1; }
  summary+=("interrupt: ${counts#rounds: } ($rounds rounds of the interruption test, seed $seed)")
}

for mode in "${modes[@]}"; do
  case "$mode" in
    all) full_runs all bash "$root/scripts/test.sh" ;;
    two) full_runs two taskset -c "$two_cores" bash "$root/scripts/test.sh" ;;
    timing) timing_runs ;;
    interrupt) interrupt_runs ;;
  esac
done

echo
printf '%s\n' "${summary[@]}"
exit "$status"

#!/usr/bin/env bash
# Ctrl+C at a random moment of every kind of run: the run ends with exit status 130 and the line
# "trelvo-host: interrupted", leaves no partial file, and every output that is there is whole
# (that of an uninterrupted run). A signal that comes while the run is already ending may be too
# late: exit status 0 then, with every output whole. Each round draws a kind, a way and a delay
# from the seed; the rounds run a few at a time, each in a folder of its own. The ways:
#   ready  SIGINT to the launcher (wine-run.sh), DELAY after trelvo-host has made its ready mark
#   group  SIGINT to the run's whole process group, as a terminal's Ctrl+C sends it, DELAY after
#          the run was started (from 0 s: also before Wine or trelvo-host's handler is there).
#          A signal that ends the launcher before its own handler is in place (its first
#          instructions) ends it as the system does, with status 130 and no word.
#   ZELKIN_INTERRUPT_SEED    the seed (default 1)
#   ZELKIN_INTERRUPT_ROUNDS  the number of rounds (default 36, each kind three times)
#   ZELKIN_INTERRUPT_ONLY    replays this round of the seed alone
#   ZELKIN_INTERRUPT_JOBS    rounds at a time (default 4)
#   ZELKIN_INTERRUPT_KINDS   the kinds to draw from, separated by spaces (default all; a replay
#                            needs the same)
#   ZELKIN_INTERRUPT_TIMES   a file that gets one line per round: round, kind, delay, exit status
#                            and the milliseconds from the signal to the end (measured, not checked)
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
seed=${ZELKIN_INTERRUPT_SEED:-1}
rounds=${ZELKIN_INTERRUPT_ROUNDS:-36}
only=${ZELKIN_INTERRUPT_ONLY:-}
parallel=${ZELKIN_INTERRUPT_JOBS:-4}
case "$seed$rounds$only$parallel" in
  *[!0-9]*) fail "ZELKIN_INTERRUPT_SEED, _ROUNDS, _ONLY and _JOBS take whole numbers" ;;
esac
script=$here/trelvo-host/commands/$(basename "${BASH_SOURCE[0]}")
strength="Zelkin DSP with presets"

kinds=(file pipe-in pipe-in-stall pipe-in-empty pipe-out pipe-out-stuck batch batch-stall
       generate-file generate-out edit validate)
[ -z "${ZELKIN_INTERRUPT_KINDS:-}" ] || read -r -a kinds <<<"$ZELKIN_INTERRUPT_KINDS"
# kind_setup KIND: the run of KIND, in the folder of the run.
#   args     trelvo-host's arguments
#   feed     a command whose output goes into the fifo feed_to (the run's standard input
#            in.fifo, or an input file of a batch); none: standard input is /dev/null
#   drain    a command that gets the run's standard output through the fifo out.fifo; none:
#            standard output goes to stdout.txt. "exec sha256sum" keeps the hash of the stream.
#   finish   1 if the run can end by itself, so that a late signal may find it done
#   ref      the kind whose uninterrupted run gives the whole outputs; none: nothing may be left
# A stalled feed gives the first $cut bytes of a file and then nothing, holding the pipe open;
# validate runs the test that $cut picks.
kind_setup() {
  feed='' feed_to=in.fifo drain='' finish=1 ref=$1
  local to_float=(-e "$strength" --format float64) generated=(--seconds 30 --channels 8 --rate 96000 --format float64)
  local stall='head -c "$cut" ../big.wav; exec sleep 1000' files=(../in/a.wav ../in/b.wav ../in/c.wav ../in/d.wav ../in/e.wav ../in/f.wav)
  case "$1" in
    file)           args=(process "$dll" ../big.wav out.wav "${to_float[@]}") ;;
    pipe-in)        args=(process "$dll" - out.wav "${to_float[@]}") feed='exec cat ../big.wav' ref=file ;;
    pipe-in-stall)  args=(process "$dll" - out.wav "${to_float[@]}") feed=$stall finish=0 ref='' ;;
    pipe-in-empty)  args=(process "$dll" - out.wav "${to_float[@]}") feed='exec sleep 1000' finish=0 ref='' ;;
    pipe-out)       args=(process "$dll" ../big.wav - "${to_float[@]}") drain='exec sha256sum' ;;
    pipe-out-stuck) args=(process "$dll" ../big.wav - "${to_float[@]}") drain='exec sleep 1000' finish=0 ref='' ;;
    batch)          args=(process "$dll" "${files[@]}" --out-dir out --jobs 2 "${to_float[@]}") ;;
    batch-stall)    args=(process "$dll" "${files[0]}" stall.wav "${files[@]:1}" --out-dir out --jobs 2 "${to_float[@]}")
                    feed=$stall feed_to=stall.wav finish=0 ref=batch ;;
    generate-file)  args=(generate out.wav "${generated[@]}") ;;
    generate-out)   args=(generate - "${generated[@]}") drain='exec sha256sum' ;;
    edit)           args=(edit "$dll" "$strength" ../song.wav heard.wav) finish=0 ref='' ;;
    # One test again and again, reached by a path through the round's folder, which names its
    # test processes.
    validate)       args=(validate "$PWD/bin/dsp_zelkin.dll" --only "$(sed -n "$((cut % $(wc -l <../validate-tests.txt) + 1))p" ../validate-tests.txt)"
                          --repeat 10000 --junit junit.xml) finish=0 ref='' ;;
    *)              fail "no run kind $1" ;;
  esac
}

# The inputs, shared by all rounds.
mkfifo never
host generate big.wav --seconds 30 --channels 8 --rate 96000 --format pcm24
mkdir in
number=0
for name in a b c d e f; do
  number=$((number + 1))
  host generate "in/$name.wav" --seconds 10 --channels 8 --rate 48000 --format pcm24 --seed "$number"
done
host generate song.wav --seconds 60
host validate --help | sed -n 's/^  [1-5] \([a-z-]*\) .*/\1/p' >validate-tests.txt
[ -s validate-tests.txt ] || fail "validate --help lists no tests"

# launch [group]: starts the helpers and the run that kind_setup describes, in the current
# folder; pid is the launcher's (wine-run.sh), each helper leads a process group of its own. With
# "group", the run does too (pid is its group's) and starts with SIGINT as a terminal's job has it.
launch() {
  local stdin=/dev/null stdout=stdout.txt
  helpers=() drainer=''
  if [ -n "$feed" ]; then
    mkfifo "$feed_to"
    [ "$feed_to" != in.fifo ] || stdin=in.fifo
    cut=$cut setsid bash -c 'exec >"$0"; eval "$1"' "$feed_to" "$feed" </dev/null 2>/dev/null &
    helpers+=("$!")
  fi
  if [ -n "$drain" ]; then
    mkfifo out.fifo
    stdout=out.fifo
    setsid bash -c 'exec <"$0" >drain.sha; eval "$1"' out.fifo "$drain" 2>/dev/null &
    drainer=$!
    helpers+=("$!")
  fi
  [ "${1:-}" != group ] || set -m  # a job of its own group, SIGINT not ignored
  TRELVO_HOST_READY_MARK=ready "$build/wine-run.sh" "$bin/trelvo-host.exe" "${args[@]}" <"$stdin" >"$stdout" 2>stderr.txt &
  pid=$!
  set +m
  echo "$pid ${helpers[*]}" >pids
}

# stop_run: ends what is left of the run started here (after a failure).
stop_run() {
  local helper
  [ -f pids ] || return 0
  [ "$(state_of "$pid")" = '' ] || kill -KILL $(pgrep -P "$pid") "$pid" 2>/dev/null || true
  for helper in "${helpers[@]}"; do kill -KILL -- "-$helper" 2>/dev/null || true; done
  [ ! -L bin ] || kill -KILL $(test_processes) 2>/dev/null || true
  rm -f pids
}

# wait_end PID: its exit status in ended_status once it has ended; ended_in_time=0 if it had
# not ended guard_seconds later, and was ended then. The watchdog is one process, a subshell
# that waits reading a fifo nobody writes, so that ending it leaves nothing; the pid is waited
# for by itself, since bash may no longer count a job that has ended as one to wait -n for.
wait_end() {
  local watchdog flag=$scratch/watchdog-$BASHPID-$1
  (read -r -t "$guard_seconds" <>"$scratch/never" || true; : >"$flag"; kill -KILL "$1" 2>/dev/null) &
  watchdog=$!
  ended_status=0 ended_in_time=1
  wait "$1" || ended_status=$?
  kill "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  [ ! -e "$flag" ] || ended_in_time=0
  rm -f "$flag"
}

# end_helpers: a drain that hashes the stream is waited for (the end of the run closes the
# pipe); every other helper is ended. Fails if the stream's pipe stays open.
end_helpers() {
  local helper
  if [ "$drain" = 'exec sha256sum' ]; then
    wait_end "$drainer"
    [ "$ended_in_time" -eq 1 ] || fail "the output pipe was still open $guard_seconds s after the end"
  fi
  for helper in "${helpers[@]}"; do
    kill -- "-$helper" 2>/dev/null || true
    wait "$helper" 2>/dev/null || true
  done
  rm -f pids
}

# hash_outputs [STREAM]: the SHA-256 sums of the files written here; with STREAM, also that of
# the stream that came out through the drain.
hash_outputs() {
  local files
  files=$(find . -type f -name '*.wav' -printf '%P\n' | sort)
  [ -z "$files" ] || sha256sum $files
  [ "$#" -eq 0 ] || [ "$drain" != 'exec sha256sum' ] || cat drain.sha
}

# reference KIND: ref-KIND.sha, the sums of what an uninterrupted run of KIND writes (in the
# folder ref-KIND, beside the rounds' folders), made by the first round that needs it.
reference() {
  (
    trap 'fail "the uninterrupted run of $1 failed in the test itself at line $LINENO"' ERR
    flock 9
    [ ! -s "$scratch/ref-$1.sha" ] || exit 0
    rm -rf "$scratch/ref-$1"
    mkdir "$scratch/ref-$1"
    cd "$scratch/ref-$1"
    kind_setup "$1"
    launch
    wait_end "$pid"
    [ "$ended_in_time" -eq 1 ] || fail "the uninterrupted run of $1 did not end within $guard_seconds s"
    local status=$ended_status
    end_helpers
    [ "$status" -eq 0 ] || fail "the uninterrupted run of $1 failed: status $status; $(cat stderr.txt)"
    hash_outputs stream >"../ref-$1.sha.new"
    mv "../ref-$1.sha.new" "../ref-$1.sha"
    cd ..
    rm -rf "ref-$1"
  ) 9>"$scratch/ref-$1.lock"
}

# The process's state letter (Z once it has ended and waits to be reaped); nothing once reaped.
state_of() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  printf '%s' "${stat%% *}"
}

partials_gone() { [ -z "$(find . -name '*.partial-*' -print -quit)" ]; }
test_processes() { pgrep -f -- "$PWD/bin/" || true; }
no_test_process() { [ -z "$(test_processes)" ]; }

# round NUMBER KIND WAY DELAY CUT: one run of KIND, interrupted the WAY given DELAY seconds
# after it is ready (ready) or started (group).
round() {
  local n=$1 kind=$2 way=$3 delay=$4 tries=0 start end status line
  cut=$5
  mkdir "round-$n"
  cd "round-$n"
  kind_setup "$kind"
  fail() {
    echo "FAIL: round $n of seed $seed: kind $kind, $way, delay $delay s$([ -z "$feed" ] || echo ", cut $cut bytes"): $*"
    echo "  command: trelvo-host ${args[*]}"
    echo "  replay:  ZELKIN_INTERRUPT_SEED=$seed ZELKIN_INTERRUPT_ONLY=$n${ZELKIN_INTERRUPT_KINDS:+ ZELKIN_INTERRUPT_KINDS='$ZELKIN_INTERRUPT_KINDS'} bash $script $build"
    [ ! -s stderr.txt ] || sed 's/^/  stderr:  /' stderr.txt | tail -n 5
    [ ! -s stdout.txt ] || sed 's/^/  stdout:  /' stdout.txt | tail -n 5
    stop_run
    exit 1
  }
  trap 'fail "the test itself failed at line $LINENO"' ERR
  [ "$kind" != validate ] || ln -s "$bin" bin

  if [ "$way" = group ]; then
    launch group
    # From the launcher's start: a signal in the moment between this shell's fork and exec would
    # be this shell's (its trap's), and lost at the exec, as a terminal's shell would lose it.
    until case "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" in *wine-run.sh* | *wine-launch.sh* | '') true ;; *) false ;; esac; do
      sleep 0.001
    done
    [ "$delay" = 0.000 ] || sleep "$delay"
    start=$(date +%s%N)
    kill -s INT -- "-$pid" 2>/dev/null || true  # fails only if the run has ended before
  else
    launch
    until [ -e ready ]; do
      case "$(state_of "$pid")" in
        '' | Z) wait_end "$pid"; fail "ended before it was ready, with status $ended_status" ;;
      esac
      tries=$((tries + 1))
      [ "$tries" -lt 10000 ] || fail "not ready after 50 s"
      sleep 0.005
    done
    [ "$delay" = 0.000 ] || sleep "$delay"
    start=$(date +%s%N)
    kill -s INT "$pid" 2>/dev/null || true  # fails only if the run has ended before
  fi
  wait_end "$pid"
  end=$(date +%s%N)
  status=$ended_status
  echo "$n $kind $way $delay $status $(((end - start) / 1000000))" >"$scratch/time-$n.txt"
  [ "$ended_in_time" -eq 1 ] || fail "did not end within $guard_seconds s of the signal; ended it"
  # A run the signal ended before the launcher's handler may not have opened the output pipe,
  # which its drain then waits to be opened: open and close it for the drain.
  silent=0
  if [ "$way" = group ] && [ "$status" -eq 130 ] && [ ! -s stderr.txt ]; then
    silent=1
    [ -z "$drain" ] || python3 -c 'import os, sys
try: os.close(os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK))
except OSError: pass' out.fifo
  fi
  end_helpers

  case "$status" in
    130)
      # The report goes to standard error when standard output is the audio; the line is last.
      if [ "$silent" -eq 0 ]; then  # else the launcher ended by the signal before its handler was in place
        [ "$(tail -n 1 stderr.txt)" = "trelvo-host: interrupted" ] && [ "$(grep -c '^trelvo-host: ' stderr.txt)" -eq 1 ] ||
          fail "exit status 130 without the one line 'trelvo-host: interrupted' on standard error"
        [ -n "$drain" ] || [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "more than the one line on standard error"
      fi
      ;;
    0)
      [ "$finish" -eq 1 ] || fail "exit status 0 from a run that cannot finish"
      ! grep -q '^trelvo-host: ' stderr.txt || fail "exit status 0 with a line of trelvo-host's on standard error"
      ;;
    *) fail "exit status $status" ;;
  esac
  # An interrupted validate's JUnit, when it got to write one, counts a failure.
  if [ "$kind" = validate ] && [ -e junit.xml ]; then
    grep -q '^<testsuites tests="[0-9]*" failures="[1-9]' junit.xml || fail "JUnit of an interrupted run: $(head -n 3 junit.xml)"
  fi
  # The file system removes a partial file when Wine has closed the ended process's handles.
  wait_for "the partial files to go" partials_gone
  [ "$kind" != validate ] || wait_for "the test processes of validate to end: $(test_processes)" no_test_process

  if [ "$status" -eq 0 ]; then hash_outputs stream >outputs.sha; else hash_outputs >outputs.sha; fi
  if [ -s outputs.sha ] || [ "$status" -eq 0 ]; then
    [ -n "$ref" ] || fail "left $(awk '{print $2}' outputs.sha | tr '\n' ' ')"
    reference "$ref" || exit 1
    while read -r line; do
      grep -qxF -- "$line" "$scratch/ref-$ref.sha" || fail "${line#*  } is not that of an uninterrupted run (not whole)"
    done <outputs.sha
    [ "$status" -ne 0 ] || [ "$(sort outputs.sha)" = "$(sort "$scratch/ref-$ref.sha")" ] ||
      fail "exit status 0 without every output of an uninterrupted run: $(awk '{print $2}' outputs.sha | tr '\n' ' ')"
  fi
  cd ..
  rm -rf "round-$n"
  : >"passed-$n"
}

# The plan: in each span of as many rounds as there are kinds, every kind once, in an order drawn
# from the seed; each round's delay (a fifth of them none, most of the others short) and cut from
# the seed and the round's number, so that any round can be replayed alone.
mapfile -t plan < <(python3 - "$seed" "$rounds" "$only" "${kinds[@]}" <<'EOF'
import random, sys
seed, rounds, only, kinds = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
for n in [int(only)] if only else range(1, rounds + 1):
    order = list(kinds)
    random.Random(f"{seed} order {(n - 1) // len(kinds)}").shuffle(order)
    r = random.Random(f"{seed} round {n}")
    delay = 0.0 if r.random() < 0.2 else 1.5 * r.random() ** 3
    cut = int(10 ** (r.random() * 6.6))
    # Half the rounds signal the whole group from the start, most of them in Wine's first 0.8 s.
    g = random.Random(f"{seed} group {n}")
    way = "group" if g.random() < 0.5 else "ready"
    if way == "group":
        delay = 0.0 if g.random() < 0.2 else 0.8 * g.random() ** 2 if g.random() < 0.8 else 2.0 * g.random()
    print(n, order[(n - 1) % len(kinds)], way, f"{delay:.3f}", cut)
EOF
)

# If this script is stopped, nothing of its rounds is left running.
stop_rounds() {
  local file p
  for file in "$scratch"/round-*/pids "$scratch"/ref-*/pids; do
    [ -f "$file" ] || continue
    read -r -a p <"$file" || true
    kill -KILL $(pgrep -P "${p[0]}") "${p[0]}" 2>/dev/null || true
    for helper in "${p[@]:1}"; do kill -KILL -- "-$helper" 2>/dev/null || true; done
  done
}
trap 'stop_rounds; rm -rf "$scratch"' EXIT
trap 'exit 1' INT TERM HUP

# A round that passes leaves passed-NUMBER; the others their log.
for line in "${plan[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 0.05; done
  set -- $line
  (round "$@") >"round-$1.log" 2>&1 &
done
wait

passed=0 failed=0
for line in "${plan[@]}"; do
  set -- $line
  if [ -e "passed-$1" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); cat "round-$1.log"; fi
done
# How long after the signal the runs ended: measured, never checked.
for line in "${plan[@]}"; do
  set -- $line
  [ ! -f "time-$1.txt" ] || cat "time-$1.txt"
done >times.txt
[ -z "${ZELKIN_INTERRUPT_TIMES:-}" ] || cat times.txt >>"$ZELKIN_INTERRUPT_TIMES"
[ ! -s times.txt ] || sort -n -k 6 times.txt | awk '{ms[NR] = $6; last = $0}
  END { split(last, w); printf "end after the signal: median %d ms, max %d ms (round %s, %s, %s)\n", ms[int((NR + 1) / 2)], w[6], w[1], w[2], w[3] }'
echo "rounds: $passed passed, $failed failed (seed $seed)"
[ "$failed" -eq 0 ]

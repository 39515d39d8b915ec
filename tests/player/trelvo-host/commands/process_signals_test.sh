#!/usr/bin/env bash
# However trelvo-host ends before it has finished, no output and no partial file are left:
# SIGTERM (timeout, kill, a cancelled job) and SIGHUP (a closed terminal), which the launcher
# forwards, SIGKILL of the program, which no handler sees, as Ctrl+C (SIGINT); edit on Ctrl+C
# closes its dialog as Cancel and exits 130.
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
delay="Zelkin DSP without presets"

# The input comes through a pipe that gives the first part of a file and then nothing, so the
# run is surely in the middle when the signal comes.
host generate whole.wav --frames 100000
mkfifo feed
partial_written() { local f; f=$(ls | grep '^out\.wav\.partial-' | head -n 1); [ -n "$f" ] && [ -s "$f" ]; }
nothing_left() { ! ls | grep -q '^out\.wav'; }
for signal in TERM HUP KILL INT; do
  (head -c 400000 whole.wav; exec sleep 1000) >feed &
  feeder=$!
  "$build/wine-run.sh" "$bin/trelvo-host.exe" process "$dll" - out.wav -e "$delay" <feed >/dev/null 2>errors.txt &
  pid=$!
  # The header is written once the first block comes out of the delay: the file is open, and
  # marked to go with its handle, by then.
  wait_for "the partial output of the run for SIG$signal" partial_written
  # SIGKILL cannot be forwarded: it goes to Wine's process, the launcher's child.
  if [ "$signal" = KILL ]; then kill -s KILL "$(program_of "$pid")"; else kill -s "$signal" "$pid"; fi
  status=0
  wait "$pid" || status=$?
  kill "$feeder"
  wait "$feeder" 2>/dev/null || true
  [ "$status" -ne 0 ] || fail "SIG$signal: exit status 0"
  # The file goes when Wine closes the dead process's handles, just after it has ended.
  wait_for "the partial output to go after SIG$signal" nothing_left
done
grep -qx 'trelvo-host: interrupted' errors.txt || fail "Ctrl+C: $(cat errors.txt)"

# edit with audio: Ctrl+C once the dialog plays closes it as Cancel: the preset it started with
# is final, exit status 130, no output.
strength="Zelkin DSP with presets"
host generate song.wav --seconds 60
"$build/wine-run.sh" "$bin/trelvo-host.exe" edit "$dll" "$strength" --preset 150% song.wav heard.wav >edit.txt 2>edit-errors.txt &
pid=$!
wait_for "edit to play" grep -q '^heard: ' edit.txt
kill -s INT "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 130 ] || fail "edit after Ctrl+C: exit status $status; $(cat edit.txt edit-errors.txt)"
[ "$(tail -n 1 edit.txt)" = "final: hex:96000000" ] || fail "edit after Ctrl+C: $(cat edit.txt)"
grep -qx 'trelvo-host: interrupted' edit-errors.txt || fail "edit after Ctrl+C: $(cat edit-errors.txt)"
if ls | grep -q '^heard\.wav'; then fail "edit after Ctrl+C left $(ls | grep heard)"; fi

#!/usr/bin/env bash
# process with --out-dir: several files on worker threads give the bits of one run per file; a
# file that fails, at the start or in the middle, gets its line, leaves no output and stops no
# other; Ctrl+C stops every worker and leaves only whole files; bad requests fail before any file.
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
chain=(-e "Zelkin DSP without presets" -e "Zelkin DSP with presets" -p 137% --format pcm24 --block 1000)

mkdir in
host generate in/stereo.wav --seconds 3 --format pcm16
host generate in/six.wav --seconds 2 --channels 6 --mask 0x60F --format pcm24 --rate 48000
host generate in/float.wav --seconds 2.5 --signal noise --amplitude 0.9
sox -R -D -n -r 22050 -c 1 -b 16 in/mono.wav synth 1.7 pinknoise vol 0.3
host generate in/empty.wav --frames 0
good=(stereo six float mono empty)

# Bit for bit one run per file, with the default number of workers and with two.
for name in "${good[@]}"; do run_ok process "$dll" "in/$name.wav" "single-$name.wav" "${chain[@]}"; done
for jobs in default 2; do
  options=()
  [ "$jobs" = default ] || options=(--jobs "$jobs")
  run_ok process "$dll" in/*.wav --out-dir "out-$jobs" "${chain[@]}" "${options[@]}"
  for name in "${good[@]}"; do
    cmp "single-$name.wav" "out-$jobs/$name.wav" || fail "--jobs $jobs: $name.wav differs from its single run"
    grep -q "^done:    in/$name.wav -> out-$jobs/$name.wav: " report.txt || fail "no line for $name.wav: $(cat report.txt)"
  done
  [ "$(ls "out-$jobs" | wc -l)" -eq 5 ] || fail "--jobs $jobs wrote: $(ls "out-$jobs")"
  grep -q '^total:   5 files, 5 done; ' report.txt || fail "total: $(tail -n 1 report.txt)"
done

# An input named with Windows' separator (sub\in.wav) is written under its own name, the part
# after the last / or \, not as a path with a backslash in it.
mkdir sub
cp in/stereo.wav sub/
run_ok process "$dll" 'sub\stereo.wav' --out-dir backslash "${chain[@]}"
[ "$(ls backslash)" = stereo.wav ] || fail "sub\\stereo.wav was written as: $(ls backslash)"
cmp single-stereo.wav backslash/stereo.wav || fail "sub\\stereo.wav: not its single run"

# Failures among good files: not a WAV, missing, a folder, and a stream that ends inside a frame
# after most of its audio has been written.
printf 'this is not audio\n' >not-audio.wav
mkdir folder.wav
mkfifo cut.wav
{ sox -R -D -n -r 44100 -c 2 -b 16 -t wav - synth 2 pinknoise vol 0.3 2>/dev/null; printf 'x'; } >cut.wav &
feeder=$!
status=0
host process "$dll" in/stereo.wav not-audio.wav missing.wav folder.wav cut.wav in/mono.wav --out-dir mixed \
  "${chain[@]}" --jobs 3 >report.txt 2>errors.txt || status=$?
kill "$feeder" 2>/dev/null || true  # only if the pipe was never opened
wait "$feeder" 2>/dev/null || true
[ "$status" -eq 1 ] || fail "a batch with failures: exit status $status"
[ "$(cat errors.txt)" = "trelvo-host: 4 of 6 files failed" ] || fail "errors: $(cat errors.txt)"
for expected in "failed:  not-audio.wav: not a RIFF/WAVE file" "failed:  missing.wav: cannot open: No such file" \
                "failed:  folder.wav: it is a folder" "failed:  cut.wav: truncated: the stream ends inside a frame" \
                "done:    in/stereo.wav -> mixed/stereo.wav" "done:    in/mono.wav -> mixed/mono.wav" \
                "total:   6 files, 2 done, 4 failed; "; do
  grep -qF -- "$expected" report.txt || fail "no line '$expected': $(cat report.txt)"
done
[ "$(wc -l <report.txt)" -eq 7 ] || fail "not one line per file and a total: $(cat report.txt)"
[ "$(ls mixed | sort | tr '\n' ' ')" = "mono.wav stereo.wav " ] || fail "the failures left: $(ls mixed)"
cmp single-stereo.wav mixed/stereo.wav && cmp single-mono.wav mixed/mono.wav || fail "a failure changed another file"

# Ctrl+C while one worker reads a pipe that has stalled and the other works through files:
# exit status 130, nothing partial, and every file that is there is whole.
host generate whole.wav --frames 200000
mkfifo stall.wav
(head -c 400000 whole.wav; exec sleep 1000) >stall.wav &
feeder=$!
"$build/wine-run.sh" "$bin/trelvo-host.exe" process "$dll" stall.wav in/*.wav --out-dir stopped \
  -e "Zelkin DSP without presets" --jobs 2 >stop-report.txt 2>stop-errors.txt &
pid=$!
partial_written() { local f; f=$(ls stopped 2>/dev/null | grep '^stall\.wav\.partial-' | head -n 1); [ -n "$f" ] && [ -s "stopped/$f" ]; }
wait_for "the partial output of the stalled file" partial_written
kill -s INT "$pid"
status=0
wait "$pid" || status=$?
kill "$feeder"
wait "$feeder" 2>/dev/null || true
[ "$status" -eq 130 ] || fail "Ctrl+C: exit status $status"
grep -qx 'trelvo-host: interrupted' stop-errors.txt || fail "Ctrl+C: $(cat stop-errors.txt)"
grep -q '^stopped: stall.wav: interrupted' stop-report.txt || fail "Ctrl+C: $(cat stop-report.txt)"
grep -q '^total:   6 files, .* stopped' stop-report.txt || fail "Ctrl+C total: $(tail -n 1 stop-report.txt)"
nothing_partial() { ! ls stopped | grep -q -e partial -e '^stall\.wav$'; }
wait_for "the partial output to go after Ctrl+C" nothing_partial
for file in stopped/*; do
  [ -e "$file" ] || continue
  name=$(basename "$file" .wav)
  run_ok process "$dll" "in/$name.wav" "delayed-$name.wav" -e "Zelkin DSP without presets"
  cmp "delayed-$name.wav" "$file" || fail "Ctrl+C left $file, which is not whole"
done

# A batch whose outputs would replace its inputs is refused before anything starts, whatever
# the spelling of the folder: the same name, "..", a link to the folder, a hard link to a file.
mkdir -p mine/sub keep
cp in/stereo.wav in/mono.wav mine/
cp mine/*.wav keep/
ln -s mine mine-link
mkdir hard && ln mine/mono.wav hard/mono.wav
for out_dir in mine mine/ mine/sub/.. ./mine mine-link hard; do
  replaced=stereo
  [ "$out_dir" = hard ] && replaced=mono
  expect_failure "is the input mine/$replaced.wav: the batch would replace it; give --in-place if that is meant, or another --out-dir" \
    process "$dll" mine/stereo.wav mine/mono.wav --out-dir "$out_dir" "${chain[@]}"
  cmp mine/stereo.wav keep/stereo.wav && cmp mine/mono.wav keep/mono.wav || fail "--out-dir $out_dir changed an input"
done
# --in-place says it is meant: each input is replaced by its output, as a single run writes it.
run_ok process "$dll" mine/stereo.wav mine/mono.wav --out-dir mine --in-place "${chain[@]}"
cmp mine/stereo.wav single-stereo.wav && cmp mine/mono.wav single-mono.wav || fail "--in-place did not write the outputs"
expect_failure "--in-place goes with --out-dir" process "$dll" in/stereo.wav out.wav --in-place "${chain[@]}"

# The folders above --out-dir are made as mkdir -p makes them; a folder that cannot be written
# is refused once, before any file.
run_ok process "$dll" in/mono.wav --out-dir deep/a/b "${chain[@]}"
cmp single-mono.wav deep/a/b/mono.wav || fail "--out-dir deep/a/b"
mkdir read-only && chmod a-w read-only
if ! touch read-only/probe 2>/dev/null; then
  expect_failure "cannot write in --out-dir read-only: access denied; no file was started" \
    process "$dll" in/stereo.wav in/mono.wav --out-dir read-only "${chain[@]}"
fi
expect_failure "cannot write in --out-dir /proc/self: " process "$dll" in/stereo.wav in/mono.wav --out-dir /proc/self "${chain[@]}"

# Bad requests: one line, nothing touched.
expect_failure "standard input ('-') has no name" process "$dll" in/stereo.wav - --out-dir o "${chain[@]}"
expect_failure "in/stereo.wav and other/STEREO.WAV would both be written to o/STEREO.WAV" \
  process "$dll" in/stereo.wav other/STEREO.WAV --out-dir o "${chain[@]}"
expect_failure "--jobs goes with --out-dir" process "$dll" in/stereo.wav out.wav --jobs 2 "${chain[@]}"
expect_failure "--jobs must be a whole number from 1 to 64" process "$dll" in/stereo.wav --out-dir o --jobs 0 "${chain[@]}"
expect_failure "for several inputs give --out-dir DIR" process "$dll" in/stereo.wav in/six.wav out.wav "${chain[@]}"
expect_failure "--out-dir out.wav: it is a file, not a folder" process "$dll" in/stereo.wav --out-dir out.wav "${chain[@]}"
expect_failure "refused the preset" process "$dll" in/stereo.wav --out-dir o -e "Zelkin DSP without presets" -p hex:01
[ ! -e o ] || fail "a refused request made the folder"

#!/usr/bin/env bash
# Outputs over files that exist: a read-only one is refused with one line naming it (exit status
# 1, the file kept), in a single run, by generate and save-config, and in a batch, where that
# file fails and the others are written; --force replaces it. A file that is replaced keeps its
# mode. Run as root too (CI is root), for whom the system would let every file be replaced.
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
delay="Zelkin DSP without presets"
host generate in.wav --frames 3000
host process "$dll" in.wav expected.wav -e "$delay"

# refused NAME ARGS...: trelvo-host ARGS fails with the line naming NAME and leaves it as it was.
refused() {
  local name=$1
  shift
  printf 'keep' >"$name"
  chmod 444 "$name"
  status=0
  host "$@" >stdout.txt 2>stderr.txt || status=$?
  [ "$status" -eq 1 ] || fail "$*: exit status $status over a read-only $name"
  [ "$(cat stderr.txt)" = "trelvo-host: $name is read-only: not replaced (--force replaces it)" ] ||
    fail "$*: $(cat stderr.txt)"
  [ "$(cat "$name")" = keep ] && [ "$(stat -c %a "$name")" = 444 ] || fail "$*: the read-only $name was changed"
  if ls | grep -q partial; then fail "$*: a partial file was left"; fi
}
refused ro.wav process "$dll" in.wav ro.wav -e "$delay"
refused ro.wav generate ro.wav --frames 10
refused ro.cfg save-config "$dll" ro.cfg

# --force replaces it; it stays read-only.
run_ok process "$dll" in.wav ro.wav -e "$delay" --force
cmp expected.wav ro.wav || fail "--force did not write the output"
[ "$(stat -c %a ro.wav)" = 444 ] || fail "--force: the replaced file's mode became $(stat -c %a ro.wav)"
run_ok save-config "$dll" ro.cfg --force
[ "$(stat -c %a ro.cfg)" = 444 ] && [ "$(cat ro.cfg)" != keep ] || fail "save-config --force: $(stat -c %a ro.cfg)"

# A batch: the read-only output fails, the other is written.
mkdir out
cp in.wav other.wav
printf 'keep' >out/in.wav
chmod 444 out/in.wav
status=0
host process "$dll" in.wav other.wav --out-dir out -e "$delay" >report.txt 2>errors.txt || status=$?
[ "$status" -eq 1 ] || fail "a batch over a read-only output: exit status $status"
grep -q 'in.wav is read-only: not replaced' report.txt errors.txt || fail "batch: $(cat report.txt errors.txt)"
[ "$(cat out/in.wav)" = keep ] || fail "the batch replaced the read-only out/in.wav"
cmp expected.wav out/other.wav || fail "the batch did not write the other file"
run_ok process "$dll" in.wav --out-dir out -e "$delay" --force
cmp expected.wav out/in.wav || fail "the batch with --force did not replace out/in.wav"

# A replaced file keeps its mode as far as Wine can express it (the README): the group's bits
# follow the owner's, and no execute bit is kept. A new file was 644 whatever the old one was.
while read -r mode kept; do
  printf 'old' >kept.wav
  chmod "$mode" kept.wav
  run_ok process "$dll" in.wav kept.wav -e "$delay"
  cmp expected.wav kept.wav || fail "mode $mode: not replaced"
  [ "$(stat -c %a kept.wav)" = "$kept" ] || fail "a replaced file of mode $mode has mode $(stat -c %a kept.wav), not $kept"
done <<'TABLE'
660 660
664 664
666 666
600 660
604 664
640 660
755 664
TABLE

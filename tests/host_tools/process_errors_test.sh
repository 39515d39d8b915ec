#!/usr/bin/env bash
# Bad input to trelvo-host process: one line on standard error, a failing exit status, and no
# output file (an existing one is left alone).
. "$(dirname "$0")/e2e_lib.sh" "$1"
strength="Zelkin DSP with presets"
delay="Zelkin DSP without presets"

host generate good.wav --frames 2000
printf 'this is not audio\n' >text.wav
head -c 3000 good.wav >truncated.wav
python3 - <<'PY'
import struct
good = bytearray(open("good.wav", "rb").read())
data = good.index(b"data")
lying = bytearray(good); struct.pack_into("<I", lying, data + 4, 10 ** 6); open("lying.wav", "wb").write(lying)
def plain(tag, channels, bits, frames=4):
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, 8000, 8000 * align, align, bits)
    body = bytes(frames * align)
    riff = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body
    return b"RIFF" + struct.pack("<I", len(riff)) + riff
open("zero.wav", "wb").write(plain(1, 0, 16))
open("nine.wav", "wb").write(plain(1, 9, 16))
open("float16.wav", "wb").write(plain(3, 1, 16))
PY
sox -n -r 8000 -c 1 -e mu-law ulaw.wav synth 0.1 sine 440
sox -n -r 8000 -c 1 -e ms-adpcm adpcm.wav synth 0.1 sine 440
cp "$bin/shared.dll" not-a-component.dll
cp text.wav not-a-dll.dll

expect_failure() {
  local expected=$1
  shift
  printf 'keep' >out.wav
  if host "$@" >stdout.txt 2>stderr.txt; then fail "accepted: $*"; fi
  [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "not one line for $*: $(cat stderr.txt)"
  grep -q '^trelvo-host: ' stderr.txt || fail "unprefixed: $(cat stderr.txt)"
  grep -qF -- "$expected" stderr.txt || fail "for $*: expected '$expected', got: $(cat stderr.txt)"
  [ "$(cat out.wav)" = keep ] || fail "out.wav was replaced by: $*"
  if ls | grep -q partial; then fail "a partial file was left by: $*"; fi
}

expect_failure "text.wav: not a RIFF/WAVE file" process "$dll" text.wav out.wav -e "$strength"
expect_failure "truncated" process "$dll" truncated.wav out.wav -e "$strength"
expect_failure "lying header: the 'data' chunk announces 1000000 bytes" process "$dll" lying.wav out.wav -e "$strength"
expect_failure "unsupported encoding: format tag 0x0007 (mu-law)" process "$dll" ulaw.wav out.wav -e "$strength"
expect_failure "unsupported encoding: format tag 0x0002 (Microsoft ADPCM)" process "$dll" adpcm.wav out.wav -e "$strength"
expect_failure "unsupported encoding: 16-bit float" process "$dll" float16.wav out.wav -e "$strength"
expect_failure "the header gives 0 channels" process "$dll" zero.wav out.wav -e "$strength"
expect_failure "9 channels; trelvo-host handles 1 to 8" process "$dll" nine.wav out.wav -e "$strength"
expect_failure "missing.wav: cannot open" process "$dll" missing.wav out.wav -e "$strength"
expect_failure "unknown effect 'Reverb'; the component offers \"$strength\" {7F6BAF16-1B65-40A4-0999-7360A753736F}, \"$delay\" {22BA0124-5DDB-42EE-B52A-C933895AF099}" \
  process "$dll" good.wav out.wav -e Reverb
expect_failure "effect '$delay' refused the preset {22BA0124-5DDB-42EE-B52A-C933895AF099} 01" \
  process "$dll" good.wav out.wav -e "$delay" -p hex:01
expect_failure "a percentage is a preset of the strength effect only" process "$dll" good.wav out.wav -e "$delay" -p 50%
expect_failure "is neither a percentage" process "$dll" good.wav out.wav -e "$strength" -p loud
expect_failure "at least one --effect; the component offers \"$strength\"" process "$dll" good.wav out.wav
expect_failure "the block size must be a whole number from 1 to 1048576" process "$dll" good.wav out.wav -e "$strength" --block 0
expect_failure "unknown option --fast" process "$dll" good.wav out.wav -e "$strength" --fast
expect_failure "missing.dll: no such file" process missing.dll good.wav out.wav -e "$strength"
expect_failure "is not a Trelvo component" process not-a-component.dll good.wav out.wav -e "$strength"
expect_failure "cannot load component not-a-dll.dll" process not-a-dll.dll good.wav out.wav -e "$strength"
expect_failure "cannot write" process "$dll" good.wav no-such-folder/out.wav -e "$strength"

# The same file as input and output works: it is replaced only at the end.
cp good.wav twice.wav
run_ok process "$dll" twice.wav twice.wav -e "$delay"
cmp good.wav twice.wav || fail "processing a file in place changed it"

#!/usr/bin/env bash
# Bad input files for trelvo-host process: one line on standard error, a failing exit status,
# and no output file (an existing one is left alone).
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
strength="Zelkin DSP with presets"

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

expect_failure "text.wav: not a RIFF/WAVE file" process "$dll" text.wav out.wav -e "$strength"
expect_failure "truncated" process "$dll" truncated.wav out.wav -e "$strength"
expect_failure "lying header: the 'data' chunk announces 1000000 bytes" process "$dll" lying.wav out.wav -e "$strength"
expect_failure "unsupported encoding: format tag 0x0007 (mu-law)" process "$dll" ulaw.wav out.wav -e "$strength"
expect_failure "unsupported encoding: format tag 0x0002 (Microsoft ADPCM)" process "$dll" adpcm.wav out.wav -e "$strength"
expect_failure "unsupported encoding: 16-bit float" process "$dll" float16.wav out.wav -e "$strength"
expect_failure "the header gives 0 channels" process "$dll" zero.wav out.wav -e "$strength"
expect_failure "9 channels; trelvo-host handles 1 to 8" process "$dll" nine.wav out.wav -e "$strength"
expect_failure "missing.wav: cannot open" process "$dll" missing.wav out.wav -e "$strength"

# A folder, a header without a fmt chunk, and an output that the device cannot take.
mkdir folder.wav
python3 - <<'PY'
import struct
body = b"WAVE" + b"data" + struct.pack("<I", 8) + bytes(8)
open("no-fmt.wav", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
expect_failure "folder.wav: it is a folder" process "$dll" folder.wav out.wav -e "$strength"
expect_failure "no fmt chunk" process "$dll" no-fmt.wav out.wav -e "$strength"
expect_failure "cannot write folder.wav: it is a folder" process "$dll" good.wav folder.wav -e "$strength"
if host process "$dll" good.wav - -e "$strength" >/dev/full 2>stderr.txt; then fail "a full device took the output"; fi
grep -qx "trelvo-host: standard output: cannot write: no space left on the device" stderr.txt || fail "full: $(cat stderr.txt)"

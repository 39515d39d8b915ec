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

# Outputs where no file can be: each message names what the place is.
ln -s loop-b loop-a
ln -s loop-a loop-b
expect_failure "--out-dir /dev/full: it is a device or a pipe, not a folder" process "$dll" good.wav --out-dir /dev/full -e "$strength"
expect_failure "loop-a: its name is a loop of symbolic links" process "$dll" good.wav --out-dir loop-a -e "$strength"
expect_failure "the folder /proc makes no new files (a file system of the system's" process "$dll" good.wav /proc/out.wav -e "$strength"
expect_failure "the folder /proc makes no new files" process "$dll" good.wav --out-dir /proc -e "$strength"

# A data chunk of a tenth of the audio and nothing after it that reads as a chunk: the run reads
# what the chunk holds, with a warning that counts the bytes after it.
python3 - <<'PY'
import struct
good = bytearray(open("good.wav", "rb").read())
data = good.index(b"data")
size = struct.unpack_from("<I", good, data + 4)[0]
struct.pack_into("<I", good, data + 4, size // 10 // 8 * 8)
open("short-header.wav", "wb").write(good)
print(len(good) - (data + 8 + size // 10 // 8 * 8), file=open("tail.txt", "w"))
PY
run_ok process "$dll" short-header.wav out.wav -e "$strength"
grep -q "^trelvo-host: warning: short-header.wav: $(cat tail.txt) bytes after the data chunk are no chunk" errors.txt ||
  fail "no warning of the bytes after the data chunk: $(cat errors.txt)"
grep -q '^frames:   200 in' report.txt || fail "not the chunk's frames: $(cat report.txt)"
run_ok process "$dll" good.wav out.wav -e "$strength"
[ ! -s errors.txt ] || fail "a warning for a whole file: $(cat errors.txt)"

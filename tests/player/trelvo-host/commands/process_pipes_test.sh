#!/usr/bin/env bash
# '-' for standard input and output: sox -> trelvo-host -> sox through pipes gives the same bits
# as the way through files; a stream's unknown data size (0x7FFFF000 as sox writes it, 0 or
# 0xFFFFFFFF) is read to the end; the report goes to standard error when the audio takes
# standard output.
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
strength=(-e "Zelkin DSP with presets" -p 50%)
run_host() { "$build/wine-run.sh" "$bin/trelvo-host.exe" "$@"; }

sox -R -D -n -r 44100 -c 2 -b 16 song.flac synth 3 pinknoise vol 0.4

# Through files, then through pipes.
sox song.flac song.wav
run_ok process "$dll" song.wav file.wav "${strength[@]}" --format pcm16
sox file.wav file.flac
sox song.flac -t wav - | run_host process "$dll" - - "${strength[@]}" --format pcm16 2>pipe-report.txt |
  tee stream.wav | sox -t wav - pipe.flac
cmp <(sox file.flac -t raw -) <(sox pipe.flac -t raw -) || fail "the pipes changed the result"
check same file.wav stream.wav
[ "$(head -c 4 stream.wav)" = RIFF ] || fail "standard output does not start with the WAV header"
grep -q '^input:    standard input: 2 channels, 44100 Hz, 16-bit PCM' pipe-report.txt || fail "report: $(cat pipe-report.txt)"
grep -q '^output:   standard output: ' pipe-report.txt || fail "report: $(cat pipe-report.txt)"
python3 - <<'PY' || fail "the header written to a pipe"
import struct
h = open("stream.wav", "rb").read(64)
data = h.index(b"data")
assert struct.unpack_from("<I", h, data + 4)[0] == 0x7FFFF000, "data size"
assert struct.unpack_from("<I", h, 4)[0] == 0x7FFFF000 + data + 8 - 8, "RIFF size"
PY

# sox's float stream (fact 0x0FFFFE00) and the two other sizes writers put when they cannot seek.
sox -R -D -n -r 48000 -c 1 -e floating-point -b 32 -t wav - synth 0.5 whitenoise vol 0.2 >sox-stream.wav
sox sox-stream.wav noise.wav
run_ok process "$dll" noise.wav noise-out.wav "${strength[@]}"
for size in 0x7FFFF000 0 0xFFFFFFFF; do
  python3 - "$size" <<'PY'
import struct, sys
b = bytearray(open("sox-stream.wav", "rb").read())
struct.pack_into("<I", b, b.index(b"data") + 4, int(sys.argv[1], 16))
open("marked.wav", "wb").write(b)
PY
  cat marked.wav | run_host process "$dll" - "stream-$size.wav" "${strength[@]}" >report.txt 2>errors.txt ||
    fail "data size $size: $(cat errors.txt)"
  check same noise-out.wav "stream-$size.wav"
done

# A named pipe is a stream too; an endless device is refused with the reason.
mkfifo fifo.wav
cat noise.wav >fifo.wav &
run_ok process "$dll" fifo.wav fifo-out.wav "${strength[@]}"
wait
check same noise-out.wav fifo-out.wav
expect_failure "/dev/zero: not a RIFF/WAVE file" process "$dll" /dev/zero out.wav "${strength[@]}"

# A reader that closes the pipe early (head): the run ends quietly, with the status of a closed
# pipe (141), as cat and sox end; generate the same.
host generate long.wav --seconds 20 >/dev/null
for command in "process $dll long.wav - ${strength[*]@Q}" "generate - --seconds 20"; do
  { status=0; eval "host $command" 2>closed.txt || status=$?; echo "$status" >status.txt; } | head -c 1000 >/dev/null
  status=$(cat status.txt)
  [ "$status" -eq 141 ] || fail "$command | head: exit status $status: $(cat closed.txt)"
  ! grep -q '^trelvo-host: ' closed.txt || fail "$command | head: $(cat closed.txt)"
done

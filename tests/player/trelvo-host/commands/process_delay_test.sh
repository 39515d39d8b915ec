#!/usr/bin/env bash
# The one-block delay of the built DLL end to end: drained, the output file is the input bit for
# bit and the reported latency is one block; not drained, the input loses its last block.
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
delay="Zelkin DSP without presets"

# 10000 frames are blocks of 4096, 4096 and 1808.
host generate in.wav --frames 10000
run_ok process "$dll" in.wav out.wav --effect "$delay"
cmp in.wav out.wav || fail "the drained delay changed the file"
grep -q 'latency 4096 frames' report.txt || fail "latency: $(grep effect report.txt)"
grep -q '10000 in, 10000 out' report.txt || fail "frames: $(grep frames: report.txt)"

run_ok process "$dll" in.wav cut.wav --effect "$delay" --no-drain
check prefix cut.wav in.wav 8192
run_ok process "$dll" in.wav cut1000.wav --effect "$delay" --no-drain --block 1000
check prefix cut1000.wav in.wav 9000
grep -q 'latency 1000 frames' report.txt || fail "latency: $(grep effect report.txt)"

# Integer samples and an unusual layout survive too: 24-bit PCM, six channels, mask 0x60F.
host generate six.wav --channels 6 --mask 0x60F --format pcm24 --rate 48000 --seconds 0.5
run_ok process "$dll" six.wav six-out.wav --effect "$delay" --format pcm24 --block 333
cmp six.wav six-out.wav || fail "the delay changed a 6-channel 24-bit file"
[ "$(check format six-out.wav)" = "6 48000 0x60f pcm24 24000" ] || fail "format: $(check format six-out.wav)"

# A file written by sox, and a chain: the delay after the strength effect changes nothing.
sox -R -D -n -r 22050 -c 1 -b 16 mono.wav synth 0.7 pinknoise vol 0.3
run_ok process "$dll" mono.wav mono-out.wav --effect "$delay" --format pcm16
check same mono.wav mono-out.wav
run_ok process "$dll" mono.wav strong.wav --effect "Zelkin DSP with presets" --preset 150%
run_ok process "$dll" mono.wav strong-late.wav -e "$delay" -e "Zelkin DSP with presets" -p 150% -e "$delay" --block 500
check same strong.wav strong-late.wav

# Six delays: only the first one holds audio while the input flows, the others are reached one
# block of silence after the other while the chain drains. Every frame comes back, bit for bit.
six=()
for i in 1 2 3 4 5 6; do six+=(-e "$delay"); done
for row in "1 4096" "1000 4096" "10000 1000" "441000 1048576"; do
  read -r frames block <<<"$row"
  host generate "chain-$frames.wav" --frames "$frames" --seed "$frames"
  run_ok process "$dll" "chain-$frames.wav" "chain-$frames-out.wav" "${six[@]}" --block "$block"
  cmp "chain-$frames.wav" "chain-$frames-out.wav" || fail "six delays changed $frames frames in blocks of $block"
  grep -q "$frames in, $frames out" report.txt || fail "six delays, $frames frames: $(grep frames: report.txt)"
done

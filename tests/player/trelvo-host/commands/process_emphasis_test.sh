#!/usr/bin/env bash
# The difference emphasis of the built DLL against sox's biquad b0 = 1 + s, b1 = -s, a0 = 1,
# computed in double: sample for sample within the rounding bound derived in wav_check.py.
. "$(dirname "$0")/../../e2e_lib.sh" "$1"

# Low-level noise so that even 200 % stays far from full scale; -D: no dither anywhere.
sox -R -D -n -r 44100 -c 2 -e floating-point -b 32 noise.wav synth 0.6 whitenoise vol 0.1

for row in "30 4096" "100 4096" "200 1000" "-50 777" "0 4096" "137 1"; do
  read -r percent block <<<"$row"
  s=$(awk "BEGIN { print $percent / 100 }")
  sox -D noise.wav -e floating-point -b 32 "sox-$percent.wav" biquad "$(awk "BEGIN { print 1 + ($s) }")" "$(awk "BEGIN { print -($s) }")" 0 1 0 0
  run_ok process "$dll" noise.wav "out-$percent.wav" --effect "Zelkin DSP with presets" --preset "$percent%" --block "$block"
  check emphasis noise.wav "sox-$percent.wav" "out-$percent.wav" "$s"
done

# The default preset is 100 %; the effect is found by its GUID as well.
run_ok process "$dll" noise.wav default.wav --effect '{7F6BAF16-1B65-40A4-0999-7360A753736F}'
check same default.wav out-100.wav
run_ok process "$dll" noise.wav hex.wav -e "zelkin dsp with presets" -p hex:64000000
check same hex.wav out-100.wav

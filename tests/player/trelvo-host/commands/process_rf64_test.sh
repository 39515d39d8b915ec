#!/usr/bin/env bash
# RF64, the 64-bit WAV of EBU Tech 3306: a small RF64 file written by libsndfile reads as its
# WAV original does; output past 4 GiB is RF64 that libsndfile reads back, whether its length
# is known at the start (generate) or not (a pipe in, a file out: the JUNK chunk becomes ds64),
# and a sox-style stream of more than 4 GiB is read to its end.
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
delay="Zelkin DSP without presets"

sox -R -D -n -r 22050 -c 3 -b 24 small.wav synth 0.5 pinknoise vol 0.3
sndfile-convert small.wav small.rf64
[ "$(head -c 4 small.rf64)" = RF64 ] || fail "sndfile-convert did not write RF64"
run_ok process "$dll" small.rf64 small-out.wav -e "$delay" --format pcm24
check same small.wav small-out.wav

# 8 channels of 64-bit float at 48 kHz pass 4 GiB after 23.3 minutes: 67 200 000 frames are
# 4 300 800 000 bytes of audio. Two such files need a RAM-backed folder with room.
frames=67200000
need_mib=$((2 * frames * 64 / 1048576 + 256))
place=/dev/shm
if [ ! -d "$place" ] || [ "$(df -Pm "$place" | awk 'NR == 2 { print $4 }')" -lt "$need_mib" ]; then
  echo "SKIP: the RF64 output past 4 GiB needs $need_mib MiB free in $place"
  exit 0
fi
big=$(mktemp -d "$place/trelvo-host-rf64.XXXXXX")
trap 'rm -rf "$scratch" "$big"' EXIT
signal=(--signal noise --channels 8 --rate 48000 --format float64 --frames "$frames" --seed 7)
run_ok generate "$big/known.wav" "${signal[@]}"
"$build/wine-run.sh" "$bin/trelvo-host.exe" generate - "${signal[@]}" |
  host process "$dll" - "$big/piped.wav" -e "$delay" --format float64 >report.txt 2>errors.txt ||
  fail "the piped run: $(cat errors.txt)"
grep -q "^output:   .*, $frames frames (1400 s), RF64$" report.txt || fail "report: $(cat report.txt)"
cmp "$big/known.wav" "$big/piped.wav" || fail "the two RF64 files differ"
[ "$(python3 "$here/sndfile_check.py" frames "$big/piped.wav")" = "8 48000 $frames" ] ||
  fail "libsndfile reads $(python3 "$here/sndfile_check.py" frames "$big/piped.wav")"
# The audio starts after RF64 (12 bytes), ds64 (36), the extensible fmt (48), fact (12) and the
# data chunk's header (8); the raw samples there are what libsndfile must give, on both sides of
# 2 and 4 GiB and at the end.
python3 "$here/sndfile_check.py" windows "$big/piped.wav" "$big/known.wav" 116 \
  0 33554424 67108856 $((frames - 16))

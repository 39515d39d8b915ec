#!/usr/bin/env bash
# End to end: trelvo-host process against cp, sox and itself, each figure a ratio of contenders
# run in the same rounds, interleaved, the median wall time of ROUNDS rounds (default 5) counting.
# Every input is made by sox, on a tmpfs when there is room (so that no disk decides):
#   - stereo 32-bit float at 44.1 kHz, 10 and 60 minutes, of pink noise and of music-like content
#     (three-note chords, a bass note and pink noise, with tremolo), through the strength effect
#     at 137 %, against cp of the same file and sox's biquad of the same filter;
#   - 10 minutes of 6-channel 24-bit through the strength effect, --format pcm24, against a plain
#     sox copy;
#   - 200 stereo 16-bit files of 30 s: one batch run (--out-dir, one worker per core) against one
#     trelvo-host run per file in a shell loop, and against xargs -P running sox's biquad;
#   - peak resident memory for 1, 10 and 60 minutes, and for batches of 50 and 200 files.
# Every output is a new file (removed between runs, outside the timing).
#   scripts/bench-end-to-end.sh [ROUNDS]
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build
me=bench-end-to-end
trap 'echo "$me: stopped: \"$BASH_COMMAND\" failed with status $? (line $LINENO)" >&2' ERR
rounds=${1:-5}
case "$rounds" in ''|*[!0-9]*) echo "usage: scripts/bench-end-to-end.sh [ROUNDS]" >&2; exit 2 ;; esac
[ "$rounds" -ge 1 ] || { echo "$me: ROUNDS must be at least 1" >&2; exit 2; }

bin=$build/win32/bin
if [ ! -x "$bin/trelvo-host.exe" ] || [ ! -f "$bin/dsp_zelkin.dll" ]; then
  "$root/scripts/install-deps.sh"
  ZELKIN_SKIP_NATIVE=1 "$root/scripts/build.sh" >/dev/null
fi

# Inputs (1.3 + 1.3 + 0.2 + 0.5 + 1.1 GB) and the largest outputs at once, with a margin.
need=$((7 * 1024))
place=$build
if [ -d /dev/shm ] && [ "$(df -Pm /dev/shm | awk 'NR == 2 { print $4 }')" -gt "$need" ]; then place=/dev/shm; fi
[ "$(df -Pm "$place" | awk 'NR == 2 { print $4 }')" -gt "$need" ] ||
  { echo "$me: stopped: $place has less than $need MiB free" >&2; exit 1; }

. "$root/scripts/wine-session.sh"
zelkin_wine_start "$build/win32"  # sets an exit trap of its own: ours follows and keeps it
work=$(mktemp -d "$place/zelkin-end-to-end.XXXXXX")
trap 'rm -rf "$work"; zelkin_wine_stop' EXIT
echo "$me: files in $work; $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

stereo=(-r 44100 -c 2 -b 32 -e floating-point)
pink() { sox -R -n "${stereo[@]}" "$2" synth "$1" pinknoise gain -12; }  # SECONDS FILE
# C major, A minor, F major and G major chords, each over its bass note for a second in turn,
# with pink noise 18 dB below them and a tremolo: a signal with the spectrum and the changes of
# music.  SECONDS FILE
music() {
  local seconds=$1 out=$2 chord c=0 parts=()
  for chord in "261.63 329.63 392 130.81" "220 261.63 329.63 110" "174.61 220 261.63 87.31" "196 246.94 293.66 98"; do
    set -- $chord
    sox -R -n "${stereo[@]}" "$work/chord$c.wav" synth 1 sine "$1" synth 1 sine mix "$2" synth 1 sine mix "$3" \
      synth 1 sine mix "$4" gain -6 fade 0.02 1 0.05
    parts+=("$work/chord$c.wav")
    c=$((c + 1))
  done
  sox -R "${parts[@]}" "$work/tones.wav" repeat $((seconds / 4)) trim 0 "$seconds"
  sox -R -n "${stereo[@]}" "$work/noise.wav" synth "$seconds" pinknoise gain -24
  sox -R -m -v 1 "$work/tones.wav" -v 1 "$work/noise.wav" "$out" tremolo 5 30
  rm -f "${parts[@]}" "$work/tones.wav" "$work/noise.wav"
}
pink 600 "$work/pink10.wav"
pink 3600 "$work/pink60.wav"
pink 60 "$work/pink1.wav"
music 600 "$work/music10.wav"
sox -R -n -r 44100 -c 6 -b 24 "$work/six24.wav" synth 600 pinknoise gain -12
mkdir "$work/lib"
sox -R -n -r 44100 -c 2 -b 16 "$work/lib/f000.wav" synth 30 pinknoise gain -12
for i in $(seq 1 199); do cp "$work/lib/f000.wav" "$(printf '%s/lib/f%03d.wav' "$work" "$i")"; done
library=("$work"/lib/*.wav)

# Wall seconds and peak resident KiB of one command, into secs and kib; its output in out.txt.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" </dev/null >"$work/out.txt" 2>&1 || {
    cat "$work/out.txt" >&2
    local command="$*"
    echo "$me: stopped: this command failed: ${command:0:300}" >&2
    exit 1
  }
  read -r secs kib <"$work/time"
}
own() { sed -n 's/^speed:.* in \([0-9.e+-]*\) s)$/\1/p' "$work/out.txt"; }
dll=$bin/dsp_zelkin.dll
host=("$build/win32/wine-run.sh" "$bin/trelvo-host.exe")
strength=(-e "Zelkin DSP with presets" -p 137%)
biquad=(biquad 2.37 -1.37 0 1 0 0)
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# One trelvo-host run per file, as a shell loop over a library would do it; sox on one file.
cat >"$work/loop.sh" <<'LOOP'
out=$1 dll=$2 run=$3 exe=$4
shift 4
for f; do
  "$run" "$exe" process "$dll" "$f" "$out/${f##*/}" -e "Zelkin DSP with presets" -p 137% --format pcm16 >/dev/null || exit 1
done
LOOP
cat >"$work/sox-file.sh" <<'SOX'
sox -D "$1" "$2/${1##*/}" biquad 2.37 -1.37 0 1 0 0
SOX

declare -A t
add() { t[$1]="${t[$1]:-} $2"; }
for round in $(seq 1 "$rounds"); do
  measure "${host[@]}" process "$dll" "$work/pink60.wav" "$work/o.wav" "${strength[@]}"; add host60 "$secs"; add own60 "$(own)"; kib60=$kib; rm "$work/o.wav"
  measure cp "$work/pink60.wav" "$work/o.wav"; add cp60 "$secs"; rm "$work/o.wav"
  measure "${host[@]}" process "$dll" "$work/pink10.wav" "$work/o.wav" "${strength[@]}"; add host10 "$secs"; add own10 "$(own)"; kib10=$kib; rm "$work/o.wav"
  measure cp "$work/pink10.wav" "$work/o.wav"; add cp10 "$secs"; rm "$work/o.wav"
  measure sox "$work/pink10.wav" "$work/o.wav" "${biquad[@]}"; add soxpink "$secs"; rm "$work/o.wav"
  measure "${host[@]}" process "$dll" "$work/music10.wav" "$work/o.wav" "${strength[@]}"; add hostmusic "$secs"; add ownmusic "$(own)"; rm "$work/o.wav"
  measure sox "$work/music10.wav" "$work/o.wav" "${biquad[@]}"; add soxmusic "$secs"; rm "$work/o.wav"
  measure "${host[@]}" process "$dll" "$work/six24.wav" "$work/o.wav" "${strength[@]}" --format pcm24; add host6 "$secs"; add own6 "$(own)"; rm "$work/o.wav"
  measure sox "$work/six24.wav" "$work/o.wav"; add soxcopy6 "$secs"; rm "$work/o.wav"
  measure "${host[@]}" process "$dll" "${library[@]}" --out-dir "$work/batch" "${strength[@]}" --format pcm16; add batch "$secs"; kib200=$kib; rm -r "$work/batch"
  mkdir "$work/loop"; measure bash "$work/loop.sh" "$work/loop" "$dll" "${host[@]}" "${library[@]}"; add loop "$secs"; rm -r "$work/loop"
  mkdir "$work/xargs"
  measure bash -c 'printf "%s\n" "${@:3}" | xargs -P "$1" -I{} bash "$2/sox-file.sh" {} "$2/xargs"' _ "$(nproc)" "$work" "${library[@]}"
  add xargs "$secs"; rm -r "$work/xargs"
  echo "$me: round $round of $rounds done; load $(cut -d' ' -f1-3 /proc/loadavg)"
done
measure "${host[@]}" process "$dll" "$work/pink1.wav" "$work/o.wav" "${strength[@]}"; kib1=$kib; rm "$work/o.wav"
measure "${host[@]}" process "$dll" "${library[@]:0:50}" --out-dir "$work/batch" "${strength[@]}" --format pcm16; kib50=$kib; rm -r "$work/batch"
measure "${host[@]}" process "$dll" "${library[@]}" --out-dir "$work/batch" --jobs 2 "${strength[@]}" --format pcm16; kib200j2=$kib; rm -r "$work/batch"
# The same bits as one run per file: the first file of the batch against its single run.
mkdir "$work/check"
"${host[@]}" process "$dll" "${library[@]:0:3}" --out-dir "$work/check" "${strength[@]}" --format pcm16 >/dev/null
"${host[@]}" process "$dll" "${library[0]}" "$work/single.wav" "${strength[@]}" --format pcm16 >/dev/null
cmp "$work/single.wav" "$work/check/${library[0]##*/}"

m() { median ${t[$1]}; }
row() { printf '| %-74s | %9s |\n' "$1" "$2"; }
# A file's trelvo-host run as a whole and its own processing: file_rows TITLE KEY [NOTE]
file_rows() {
  row "$1: trelvo-host whole run" "$(m "host$2") s"
  row "  its own processing${3:-}" "$(awk -v x="$(m "own$2")" 'BEGIN { printf "%.3f", x }') s"
}
# Both against cp of the same file: against_cp KEY TARGET-OF-THE-WHOLE-RUN TARGET-OF-THE-PROCESSING
against_cp() {
  row "  cp of the same file" "$(m "cp$1") s"
  row "  whole run / cp$2" "$(ratio "$(m "host$1")" "$(m "cp$1")")"
  row "  own processing / cp$3" "$(ratio "$(m "own$1")" "$(m "cp$1")")"
}
echo
echo "== end to end, medians of $rounds interleaved rounds; $(nproc) cores; load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| %-74s | %9s |\n' figure value
printf '|%s|%s|\n' "$(printf '%.0s-' $(seq 76))" "-----------"
file_rows "60 min stereo float, strength 137 %" 60 " (Wine's start excluded)"
against_cp 60 " [<= 1.2]" ""
file_rows "10 min pink noise" 10
against_cp 10 "" " [<= 1.2]"
row "  sox ${biquad[*]}" "$(m soxpink) s"
row "  sox biquad / trelvo-host whole run [>= 3]" "$(ratio "$(m soxpink)" "$(m host10)")"
file_rows "10 min music-like (chords, bass, pink noise)" music
row "  sox ${biquad[*]}" "$(m soxmusic) s"
row "  sox biquad / trelvo-host whole run" "$(ratio "$(m soxmusic)" "$(m hostmusic)")"
row "  sox biquad on pink noise / on music-like" "$(ratio "$(m soxpink)" "$(m soxmusic)")"
file_rows "10 min 6-channel 24-bit, --format pcm24" 6
row "  sox IN OUT (a plain copy)" "$(m soxcopy6) s"
row "  sox copy / trelvo-host [> 1]" "$(ratio "$(m soxcopy6)" "$(m host6)")"
row "200 files of 30 s stereo 16-bit: one batch run ($(nproc) workers)" "$(m batch) s"
row "  one trelvo-host run per file in a shell loop" "$(m loop) s"
row "  xargs -P $(nproc) sox -D ... ${biquad[*]}" "$(m xargs) s"
row "  loop / batch [>= 4]" "$(ratio "$(m loop)" "$(m batch)")"
row "  xargs sox / batch [>= 2]" "$(ratio "$(m xargs)" "$(m batch)")"
row "peak resident memory, one file of 1 / 10 / 60 min" "$((kib1 / 1024)) / $((kib10 / 1024)) / $((kib60 / 1024)) MiB"
row "peak resident memory, batch of 50 / 200 files ($(nproc) workers)" "$((kib50 / 1024)) / $((kib200 / 1024)) MiB"
row "peak resident memory, batch of 200 files, 2 workers" "$((kib200j2 / 1024)) MiB"

#!/usr/bin/env bash
# End to end: trelvo-host process runs a 10-minute stereo 32-bit float WAV through the strength
# effect (100 %); in the same run sox filters the same file with the same filter (biquad
# b0 = 2, b1 = -1, b2 = 0, a0 = 1, a1 = a2 = 0) and merely copies it (the I/O limit). Each one
# runs three times, interleaved; the median wall time counts. Then trelvo-host's peak memory
# for two lengths of input.
#   scripts/bench-end-to-end.sh [MINUTES]
# The files live in a RAM-backed folder when there is room, so that disk write-back does not
# decide the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build
minutes=${1:-10}
case "$minutes" in ''|*[!0-9]*) echo "usage: scripts/bench-end-to-end.sh [MINUTES]" >&2; exit 2 ;; esac

bin=$build/win32/bin
if [ ! -x "$bin/trelvo-host.exe" ] || [ ! -f "$bin/dsp_zelkin.dll" ]; then
  "$root/scripts/install-deps.sh"
  ZELKIN_SKIP_NATIVE=1 "$root/scripts/build.sh" >/dev/null
fi

need=$(( (minutes * 60 * 44100 * 8 / 1048576) * 4 + 64 ))  # MiB: input, three outputs, margin
place=$build
if [ -d /dev/shm ] && [ "$(df -Pm /dev/shm | awk 'NR == 2 { print $4 }')" -gt "$need" ]; then place=/dev/shm; fi
work=$(mktemp -d "$place/zelkin-end-to-end.XXXXXX")

. "$root/scripts/wine-session.sh"
zelkin_wine_start "$build/win32"
trap 'rm -rf "$work"; zelkin_wine_stop' EXIT

make_input() {  # SECONDS FILE: two tones at -12 dB, so that the filter's gain of 3 cannot clip
  sox -n -r 44100 -c 2 -b 32 -e floating-point "$2" synth "$1" sine 440 sine 1000 gain -12
}
make_input $((minutes * 60)) "$work/in.wav"
make_input 60 "$work/short.wav"

# Wall seconds and peak resident KiB of one command, into the variables secs and kib.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" </dev/null >"$work/out.txt" 2>&1 || {
    cat "$work/out.txt" >&2
    echo "bench-end-to-end: failed: $*" >&2
    exit 1
  }
  read -r secs kib <"$work/time"
}
host=("$build/win32/wine-run.sh" "$bin/trelvo-host.exe" process "$bin/dsp_zelkin.dll")
strength=(--effect "Zelkin DSP with presets" --preset 100%)
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

host_times=() own_times=() filter_times=() copy_times=()
for round in 1 2 3; do
  measure "${host[@]}" "$work/in.wav" "$work/host.wav" "${strength[@]}"
  host_times+=("$secs"); host_kib=$kib
  own_times+=("$(sed -n 's/^speed:.* in \([0-9.e+-]*\) s)$/\1/p' "$work/out.txt")")
  measure sox "$work/in.wav" -e floating-point -b 32 "$work/filter.wav" biquad 2 -1 0 1 0 0
  filter_times+=("$secs"); sox_kib=$kib
  measure sox "$work/in.wav" -e floating-point -b 32 "$work/copy.wav"
  copy_times+=("$secs")
done
measure "${host[@]}" "$work/short.wav" "$work/host-short.wav" "${strength[@]}"
short_kib=$kib

h=$(median "${host_times[@]}") o=$(median "${own_times[@]}")
f=$(median "${filter_times[@]}") c=$(median "${copy_times[@]}")
mib=$(( $(stat -c %s "$work/in.wav") / 1048576 ))
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "== end to end: $minutes min of stereo 32-bit float at 44.1 kHz ($mib MiB), files in $place"
printf '| %-62s | %8s |\n' "figure" "value"
printf '|%s|----------|\n' "$(printf '%.0s-' $(seq 64))"
printf '| %-62s | %6s s |\n' "trelvo-host process, strength 100 % (whole run, Wine start included)" "$h"
printf '| %-62s | %6s s |\n' "  of which its own processing (read, effect, write)" "$(awk -v x="$o" 'BEGIN { printf "%.2f", x }')"
printf '| %-62s | %6s s |\n' "sox biquad 2 -1 0 1 0 0" "$f"
printf '| %-62s | %6s s |\n' "sox copy" "$c"
printf '| %-62s | %8s |\n' "sox filter / trelvo-host (target >= 2)" "$(ratio "$f" "$h")"
printf '| %-62s | %8s |\n' "sox filter / trelvo-host's own processing" "$(ratio "$f" "$o")"
printf '| %-62s | %8s |\n' "trelvo-host / sox copy (target <= 1.5)" "$(ratio "$h" "$c")"
printf '| %-62s | %4s MiB |\n' "trelvo-host peak resident memory, $minutes min input" "$((host_kib / 1024))"
printf '| %-62s | %4s MiB |\n' "trelvo-host peak resident memory, 1 min input" "$((short_kib / 1024))"
printf '| %-62s | %4s MiB |\n' "sox filter peak resident memory, $minutes min input" "$((sox_kib / 1024))"

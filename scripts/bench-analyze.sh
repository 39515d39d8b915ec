#!/usr/bin/env bash
# The benchmark of trelvo-host analyze: one effect's full analysis, five times, its audio against
# the wall time it took (the median run), for each effect of the built DLL. Writes the figures
# into README.md (between its analyze-bench markers).
#   scripts/bench-analyze.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build
runs=${1:-5}
. "$root/scripts/readme-figures.sh"

"$root/scripts/install-deps.sh"
ZELKIN_SKIP_NATIVE=1 "$root/scripts/build.sh" >/dev/null
. "$root/scripts/wine-session.sh"
zelkin_wine_start "$build/win32"
trap zelkin_wine_stop EXIT

table="| effect | audio analysed | wall time (median of $runs) | times real time |
|---|---|---|---|"
for effect in "Zelkin DSP with presets" "Zelkin DSP without presets"; do
  # "speed:     88x real time (66.7 s of audio in 0.758 s)" of each run: audio, then seconds.
  figures=$(for _ in $(seq "$runs"); do
    "$build/win32/wine-run.sh" "$build/win32/bin/trelvo-host.exe" analyze "$build/win32/bin/dsp_zelkin.dll" \
      -e "$effect" </dev/null | sed -n 's/^speed: .*(\([0-9.]*\) s of audio in \([0-9.e+-]*\) s)$/\1 \2/p'
  done | sort -g -k2 | awk -v n="$runs" 'NR == int((n + 1) / 2)')
  audio=${figures% *} seconds=${figures#* }
  factor=$(awk -v a="$audio" -v s="$seconds" 'BEGIN { printf "%.0f", a / s }')
  echo "$effect: $audio s of audio in $seconds s, ${factor}x real time"
  table+="
| $effect | $audio s | $seconds s | ${factor}x |"
done
write_readme_figures "$root/README.md" analyze-bench "$table

Measured by \`scripts/bench-analyze.sh\` ($(run_record))."

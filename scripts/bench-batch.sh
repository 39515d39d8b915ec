#!/usr/bin/env bash
# The batch against its floor, in the same run: 200 stereo 32-bit float files of 30 s on a tmpfs
# through the strength effect into a new --out-dir (one worker per core), against the floor of
# the same work, Wine's start of the program (trelvo-host --version) plus xargs -P N cp of the
# same files into a new folder, and against xargs -P N sox's biquad of them. Interleaved rounds,
# medians of ROUNDS (default 7). With --record, the table goes into docs/performance.md between
# its batch-figures marks, with the commit, the date and the machine.
#   scripts/bench-batch.sh [ROUNDS] [--record]
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
me=bench-batch
trap 'echo "$me: stopped: \"$BASH_COMMAND\" failed with status $? (line $LINENO)" >&2' ERR
rounds=7 record=0
for arg; do
  case "$arg" in
    --record) record=1 ;;
    *[!0-9]* | '') echo "usage: scripts/bench-batch.sh [ROUNDS] [--record]" >&2; exit 2 ;;
    *) rounds=$arg ;;
  esac
done
bin=$build/win32/bin
[ -x "$bin/trelvo-host.exe" ] && [ -f "$bin/dsp_zelkin.dll" ] || ZELKIN_SKIP_NATIVE=1 "$root/scripts/build.sh" >/dev/null

place=$build
[ -d /dev/shm ] && [ "$(df -Pm /dev/shm | awk 'NR == 2 { print $4 }')" -gt 5000 ] && place=/dev/shm
. "$root/scripts/wine-session.sh"
zelkin_wine_start "$build/win32"
work=$(mktemp -d "$place/zelkin-bench-batch.XXXXXX")
trap 'rm -rf "$work"; zelkin_wine_stop' EXIT

mkdir "$work/in"
sox -R -n -r 44100 -c 2 -b 32 -e floating-point "$work/in/f000.wav" synth 30 pinknoise gain -12
for i in $(seq 1 199); do cp "$work/in/f000.wav" "$(printf '%s/in/f%03d.wav' "$work" "$i")"; done
files=("$work"/in/*.wav)
jobs=$(nproc)
host=("$build/win32/wine-run.sh" "$bin/trelvo-host.exe")
dll=$bin/dsp_zelkin.dll

# seconds COMMAND...: its wall time in $secs; its output in out.txt.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" </dev/null >"$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; echo "$me: failed: ${*:0:3}" >&2; exit 1; }
  end=$(date +%s%N)
  secs=$(awk -v n=$((end - start)) 'BEGIN { printf "%.3f", n / 1e9 }')
}
copy_all() { printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} cp {} "$work/copy/"; }
sox_all() { printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c 'sox -D "$1" "$2/${1##*/}" biquad 2.37 -1.37 0 1 0 0' _ {} "$work/sox"; }

declare -A t
add() { t[$1]="${t[$1]:-} $2"; }
for round in $(seq 1 "$rounds"); do
  seconds "${host[@]}" process "$dll" "${files[@]}" --out-dir "$work/batch" -e "Zelkin DSP with presets" -p 137%
  add batch "$secs"; rm -r "$work/batch"
  seconds "${host[@]}" --version; add start "$secs"
  mkdir "$work/copy"; seconds copy_all; add copy "$secs"; rm -r "$work/copy"
  mkdir "$work/sox"; seconds sox_all; add sox "$secs"; rm -r "$work/sox"
  echo "$me: round $round of $rounds; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
done

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
m() { median ${t[$1]}; }
floor=$(awk -v a="$(m start)" -v b="$(m copy)" 'BEGIN { printf "%.3f", a + b }')
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
table=$(
  echo "| 200 stereo float files of 30 s (2.1 GB), $jobs workers, medians of $rounds interleaved rounds | s |"
  echo "|---|---|"
  echo "| batch: \`process DLL FILES --out-dir DIR -e strength\` | $(m batch) |"
  echo "| Wine's start: \`trelvo-host --version\` | $(m start) |"
  echo "| \`xargs -P $jobs cp\` of the same files | $(m copy) |"
  echo "| floor: the start and the copy | $floor |"
  echo "| \`xargs -P $jobs sox ... biquad\` | $(m sox) |"
  echo "| **batch / floor** (at most 1.5) | **$(ratio "$(m batch)" "$floor")** |"
  echo "| **xargs sox / batch** | **$(ratio "$(m sox)" "$(m batch)")** |"
)
echo "$table"
if [ "$record" -eq 1 ]; then
  stamp="Recorded by \`scripts/bench-batch.sh $rounds --record\` at $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD || echo ' and changes'), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)."
  python3 - "$root/docs/performance.md" "$table" "$stamp" <<'PY'
import re, sys
path, table, stamp = sys.argv[1:]
text = open(path).read()
block = "<!-- batch-figures:begin -->\n" + table + "\n\n" + stamp + "\n<!-- batch-figures:end -->"
new, n = re.subn(r"<!-- batch-figures:begin -->.*?<!-- batch-figures:end -->", lambda _: block, text, flags=re.S)
if n != 1:
    sys.exit("docs/performance.md has no batch-figures marks")
open(path, "w").write(new)
PY
fi

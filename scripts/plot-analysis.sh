#!/usr/bin/env bash
# The analysis pages of the README: trelvo-host analyze measures both effects of the built DLL and
# draws each page with gnuplot (docs/analysis-strength.png, docs/analysis-delay.png).
#   scripts/plot-analysis.sh [DOCS_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build
docs=${1:-$root/docs}

"$root/scripts/install-deps.sh"
mkdir -p "$build"
if ! ZELKIN_SKIP_NATIVE=1 "$root/scripts/build.sh" >"$build/plot-build.log" 2>&1; then
  tail -n 40 "$build/plot-build.log" >&2
  exit 1
fi
. "$root/scripts/wine-session.sh"
zelkin_wine_start "$build/win32"
trap zelkin_wine_stop EXIT

mkdir -p "$docs"
analyze() { "$build/win32/wine-run.sh" "$build/win32/bin/trelvo-host.exe" analyze "$build/win32/bin/dsp_zelkin.dll" "$@" </dev/null; }
analyze -e "Zelkin DSP with presets" -p 100% --plot "$docs/analysis-strength.png"
analyze -e "Zelkin DSP without presets" --plot "$docs/analysis-delay.png"

#!/usr/bin/env bash
# The main job: builds the component and the substitute host, then runs trelvo-host on it.
#   scripts/run.sh                 report what the component offers
#   scripts/run.sh ARGS...         pass ARGS to trelvo-host (COMPONENT is the built DLL)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build

"$root/scripts/install-deps.sh"
ZELKIN_SKIP_NATIVE=1 "$root/scripts/build.sh" >/dev/null

. "$root/scripts/wine-session.sh"
zelkin_wine_start "$build/win32"

bin="$build/win32/bin"
if [ "$#" -eq 0 ]; then
  set -- info "$bin/dsp_zelkin.dll"
fi
"$build/win32/wine-run.sh" "$bin/trelvo-host.exe" "$@"

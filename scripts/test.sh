#!/usr/bin/env bash
# The test command: installs what is missing, builds both configurations and runs every test
# once under one ctest, the target's under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

. "$root/scripts/wine-session.sh"
zelkin_wine_start "$build/win32"

cd "$build"
status=0
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@" || status=$?
# Which paths of the strength effect's kernel ran, and which this CPU could not run (skipped).
log=Testing/Temporary/LastTest.log
if [ -f "$log" ] && grep -q 'DifferenceKernelPath' "$log"; then
  ran=$(grep -o 'difference kernel path tested: [A-Za-z0-9+]*' "$log" | sed 's/.*: //' | sort -u | tr '\n' ' ')
  echo "kernel paths tested: ${ran:-none}"
  grep -o 'has no [A-Za-z0-9+]*: the [a-z0-9_]* path of the kernel is not tested here' "$log" | sort -u |
    sed 's/^/kernel path NOT tested: this CPU /' || true
fi
exit "$status"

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
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"

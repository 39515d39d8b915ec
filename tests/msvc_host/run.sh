#!/usr/bin/env bash
# Runs the MSVC-convention host under Wine as a player runs: from a fresh working directory that
# holds none of our DLLs, with no PATH to them. The host copies the component into a folder of
# its own and loads shared.dll by its full path first. A host that crashes or hangs is reported
# with its exit code; it never keeps the test waiting past the timeout.
#   run.sh BUILD_DIR [COMPONENT_DLL [SHARED_DLL]]   (defaults: the ones in BUILD_DIR/bin)
# The host runs under BUILD_DIR's Wine prefix; with ZELKIN_WINE_RUN=wine, under the one that
# WINEPREFIX names (scripts/package.sh checks the package in a fresh prefix that way).
set -uo pipefail
build=$(cd "$1" && pwd)
component=$(realpath "${2:-$build/bin/dsp_zelkin.dll}")
shared=$(realpath "${3:-$build/bin/shared.dll}")
host=$build/msvc_host/msvc_host.exe
wine_run=${ZELKIN_WINE_RUN:-$build/wine-run.sh}
timeout_s=280

# Wine sees the Unix root as drive Z:.
windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# A working directory of this run's own, so that runs against several DLLs may go at once.
work=$(mktemp -d "$build/msvc_host/work.XXXXXX") && cd "$work" || exit 1
unset WINEPATH
log=$(mktemp)
trap 'rm -f "$log"; cd / && rm -rf "$work"' EXIT
# timeout signals the whole process group, so the host's case processes end with it.
timeout -k 10 "$timeout_s" "$wine_run" "$host" "$(windows_path "$component")" \
  "$(windows_path "$shared")" </dev/null | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  echo "FAIL msvc_host: the host did not finish within ${timeout_s} s (exit status $status)"
  exit 1
fi
if ! grep -Eq '^[0-9]+ passed, [0-9]+ failed' "$log"; then
  echo "FAIL msvc_host: the host ended with exit status $status before its summary line"
  exit 1
fi
exit "$status"

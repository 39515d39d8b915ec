# Sourced by the end-to-end tests: runs the built trelvo-host under the build's Wine prefix in
# a scratch folder of its own.
#   bash NAME_test.sh BUILD_DIR      (BUILD_DIR: the win32 build tree)
set -euo pipefail

build=$(cd "$1" && pwd)
bin=$build/bin
dll=$bin/dsp_zelkin.dll
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The outside view of the interface, which the validator's fixture components include.
kit_include=$here
while [ "$kit_include" != / ] && [ ! -f "$kit_include/kit/include/trelvo/trelvo.h" ]; do kit_include=$(dirname "$kit_include"); done
kit_include=$kit_include/kit/include
check() { python3 "$here/wav_check.py" "$@"; }
# Each run of trelvo-host is waited for until it ends, however long a loaded machine takes; the
# bound only turns a hang into a failure that names the command and the time it was given.
guard_seconds=60
host() {
  local status=0
  timeout --kill-after=10 "$guard_seconds" "$build/wine-run.sh" "$bin/trelvo-host.exe" "$@" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAIL: trelvo-host $* did not end within $guard_seconds s; ended it" >&2
    exit 1
  fi
  return "$status"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/trelvo-host-e2e.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# host ARGS... must succeed; its report goes to report.txt.
run_ok() {
  if ! host "$@" >report.txt 2>errors.txt; then
    cat errors.txt >&2
    fail "trelvo-host $*"
  fi
}

# expect_failure MESSAGE ARGS...: trelvo-host ARGS must fail with one line on standard error
# that contains MESSAGE, leave an existing out.wav alone and leave no partial file behind.
expect_failure() {
  local expected=$1
  shift
  printf 'keep' >out.wav
  if host "$@" >stdout.txt 2>stderr.txt; then fail "accepted: $*"; fi
  [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "not one line for $*: $(cat stderr.txt)"
  grep -q '^trelvo-host: ' stderr.txt || fail "unprefixed: $(cat stderr.txt)"
  grep -qF -- "$expected" stderr.txt || fail "for $*: expected '$expected', got: $(cat stderr.txt)"
  [ "$(cat out.wav)" = keep ] || fail "out.wav was replaced by: $*"
  if ls | grep -q partial; then fail "a partial file was left by: $*"; fi
}

# program_of PID: the process of Wine that the launcher PID (wine-run.sh) started.
program_of() {
  local child
  wait_for "the launcher $1 to start Wine" pgrep -P "$1" >/dev/null
  child=$(pgrep -P "$1" | head -n 1)
  printf '%s' "$child"
}

# wait_for WHAT COMMAND...: polls until COMMAND succeeds; fails after 50 s, far beyond what the
# awaited event takes, so that only a run that never gets there fails.
wait_for() {
  local what=$1
  shift
  local tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 1000 ] || fail "waited in vain for $what"
    sleep 0.05
  done
}

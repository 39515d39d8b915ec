#!/usr/bin/env bash
# The main job: builds the component and the substitute host, then runs audio through each of
# the component's effects into out/ and prints what trelvo-host reports.
#   scripts/run.sh                  a generated test signal (4 s of stereo sweep and noise)
#   scripts/run.sh FILE             your file instead: a WAV file, or anything sox reads (FLAC, ...),
#                                   which sox decodes into trelvo-host through a pipe
#   scripts/run.sh COMMAND ARGS...  any trelvo-host command (info, effects, process, generate,
#                                   save-config, load-config, edit, validate, analyze, --help, --version); where the command takes
#                                   the component first and ARGS do not start with a .dll, the
#                                   built dsp_zelkin.dll is put in
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build

"$root/scripts/install-deps.sh"
mkdir -p "$build"
if ! ZELKIN_SKIP_NATIVE=1 "$root/scripts/build.sh" >"$build/run-build.log" 2>&1; then
  tail -n 40 "$build/run-build.log" >&2
  echo "run.sh: the build failed; the whole log is $build/run-build.log" >&2
  exit 1
fi

. "$root/scripts/wine-session.sh"
zelkin_wine_start "$build/win32"

bin="$build/win32/bin"
dll="$bin/dsp_zelkin.dll"
host() { "$build/win32/wine-run.sh" "$bin/trelvo-host.exe" "$@"; }

case "${1:-}" in
  info | effects | process | save-config | load-config | edit | validate | analyze)
    command=$1
    shift
    if [ "$#" -eq 0 ] || [[ "${1,,}" != *.dll ]]; then set -- "$dll" "$@"; fi
    host "$command" "$@"
    exit
    ;;
  generate | help | --help | -h | --version)
    host "$@"
    exit
    ;;
esac

out="$root/out"
mkdir -p "$out"
if [ "$#" -eq 0 ]; then
  input="$out/test-signal.wav"
  host generate "$input" --signal sweep-noise --seconds 4 --rate 44100 --channels 2
  echo "input: $input (generated: 4 s of a 20 Hz - 20 kHz sweep with noise, stereo, 44.1 kHz)"
  prefix=""
elif [ "$#" -eq 1 ] && [ -f "$1" ]; then
  input=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  prefix="$(basename "${1%.*}")-"
  echo "input: $input"
  case "$(head -c 4 "$input")" in
    RIFF | RF64 | BW64) decode=no ;;
    *) decode=yes; echo "(not a WAV file: sox decodes it into trelvo-host through a pipe)" ;;
  esac
else
  echo "run.sh: no such file or trelvo-host command: $*" >&2
  exit 2
fi

# One output per effect, named after it.
effects=$(host effects "$dll" </dev/null)
[ -n "$effects" ] || { echo "run.sh: the component offers no effects" >&2; exit 1; }
status=0
written=()
while IFS=$'\t' read -r guid name; do
  slug=$(printf '%s' "$name" | tr '[:upper:]' '[:lower:]' | tr -cs 'a-z0-9' '-' | sed 's/^-//; s/-$//')
  output="$out/$prefix$slug.wav"
  echo
  echo "== $name $guid -> $output"
  if [ "${decode:-no}" = yes ]; then
    run() { sox -V1 "$input" -t wav - | host process "$dll" - "$output" --effect "$guid"; }
  else
    run() { host process "$dll" "$input" "$output" --effect "$guid" </dev/null; }
  fi
  if run; then
    written+=("$output")
  else
    status=1
  fi
done <<<"$effects"
echo
echo "${#written[@]} output files in $out:"
printf '  %s\n' "${written[@]}"
exit "$status"

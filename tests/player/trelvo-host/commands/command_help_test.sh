#!/usr/bin/env bash
# trelvo-host's usage and version as users of command-line tools expect them: each help starts
# with its "usage: trelvo-host ..." line, lists the options and exits 0 with nothing on standard
# error; --version prints the one line "trelvo-host VERSION" and exits 0.
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
source_dir=$(cd "$here/../.." && pwd)

# ARGUMENTS -> the help's first line
while IFS= read -r row; do
  args=${row%% -> *} first=${row#* -> }
  run_ok $args
  [ "$(head -n 1 report.txt)" = "$first" ] || fail "trelvo-host $args: first line '$(head -n 1 report.txt)', not '$first'"
  [ -s errors.txt ] && fail "trelvo-host $args wrote to standard error: $(cat errors.txt)"
  case $args in
    --help | help) grep -q '^commands:$' report.txt || fail "trelvo-host $args lists no commands" ;;
    *) grep -q '^options:$' report.txt && grep -q '^  -h, --help ' report.txt ||
         fail "trelvo-host $args lists no options: $(cat report.txt)" ;;
  esac
done <<'TABLE'
--help -> usage: trelvo-host COMMAND ARGUMENTS [OPTIONS]; trelvo-host COMMAND --help for one command
help -> usage: trelvo-host COMMAND ARGUMENTS [OPTIONS]; trelvo-host COMMAND --help for one command
info --help -> usage: trelvo-host info COMPONENT.dll [OPTIONS]
effects -h -> usage: trelvo-host effects COMPONENT.dll [OPTIONS]
process --help -> usage: trelvo-host process COMPONENT.dll IN.wav OUT.wav --effect EFFECT [--preset PRESET] ... [OPTIONS]
generate --help -> usage: trelvo-host generate OUT.wav [OPTIONS]
save-config --help -> usage: trelvo-host save-config COMPONENT.dll FILE [OPTIONS]
load-config --help -> usage: trelvo-host load-config COMPONENT.dll FILE [OPTIONS]
edit --help -> usage: trelvo-host edit COMPONENT.dll EFFECT [--preset PRESET] [IN.wav OUT.wav] [OPTIONS]
validate --help -> usage: trelvo-host validate COMPONENT.dll|DIR ... [OPTIONS]
TABLE

# A command of more than one form gives each its line.
run_ok process --help
sed -n 2p report.txt | grep -qxF '   or: trelvo-host process COMPONENT.dll IN.wav... --out-dir DIR --effect EFFECT [--preset PRESET] ... [OPTIONS]' ||
  fail "process --help, second line: $(sed -n 2p report.txt)"

# Without a command: the usage on standard error, the status of bad usage.
status=0
host >stdout.txt 2>stderr.txt || status=$?
[ "$status" -eq 2 ] || fail "trelvo-host without a command: exit status $status, not 2"
[ -s stdout.txt ] && fail "trelvo-host without a command wrote to standard output"
head -n 1 stderr.txt | grep -q '^usage: trelvo-host COMMAND ' || fail "no usage line: $(head -n 1 stderr.txt)"

# --version: the version the component reports, which the build keeps in one header.
version_part() { sed -n "s/^#define ZELKIN_VERSION_$1 \([0-9]*\)$/\1/p" "$source_dir/module/component_identity.h"; }
version="$(version_part MAJOR).$(version_part MINOR).$(version_part PATCH)"
status=0
host --version >stdout.txt 2>stderr.txt || status=$?
[ "$status" -eq 0 ] || fail "--version: exit status $status"
[ "$(cat stdout.txt)" = "trelvo-host $version" ] || fail "--version printed '$(cat stdout.txt)', not 'trelvo-host $version'"
[ "$(wc -l <stdout.txt)" -eq 1 ] || fail "--version printed more than one line"
if [ -s stderr.txt ]; then fail "--version wrote to standard error: $(cat stderr.txt)"; fi

# One meaning per exit status, whatever the command: bad usage 2 (nothing done), bad input 1.
printf 'RIFF' >short.wav
host generate in.wav --frames 100
while read -r expected args; do
  status=0
  eval "host $args" >stdout.txt 2>stderr.txt || status=$?
  [ "$status" -eq "$expected" ] && [ "$(wc -l <stderr.txt)" -eq 1 ] ||
    fail "trelvo-host $args: exit status $status, not $expected: $(cat stderr.txt)"
done <<TABLE
2 bogus
2 --version extra
2 process
2 process $dll in.wav
2 generate
2 generate out.wav --signal hum
2 info
2 effects
2 edit $dll
2 save-config $dll
2 process $dll in.wav out.wav --effect nosuch
2 process $dll in.wav out.wav
2 process $dll in.wav out.wav --effect 'Zelkin DSP with presets' --preset 1x
2 validate $dll --only dialogs --skip dialogs
1 process $dll short.wav out.wav --effect 'Zelkin DSP without presets'
1 info missing.dll
1 process $dll missing.wav out.wav --effect 'Zelkin DSP without presets'
TABLE

# The table of exit statuses in --help is the README's.
run_ok --help
sed -n '/^exit status:$/,$p' report.txt | sed 1d >statuses.txt
[ "$(wc -l <statuses.txt)" -ge 6 ] || fail "no table of exit statuses in --help: $(cat report.txt)"
python3 - "$source_dir/README.md" statuses.txt <<'PY' || fail "the README's table of exit statuses is not that of --help"
import sys
readme, table = open(sys.argv[1]).read(), open(sys.argv[2]).read()
sys.exit(0 if table in readme else 1)
PY

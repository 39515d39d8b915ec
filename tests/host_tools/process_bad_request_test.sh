#!/usr/bin/env bash
# Bad requests to trelvo-host process: unknown effects, refused presets, components that are
# missing or none, bad options. One line on standard error, a failing exit status, no output.
. "$(dirname "$0")/e2e_lib.sh" "$1"
strength="Zelkin DSP with presets"
delay="Zelkin DSP without presets"

host generate good.wav --frames 2000
printf 'this is not audio\n' >not-a-dll.dll
cp "$bin/shared.dll" not-a-component.dll

expect_failure "unknown effect 'Reverb'; the component offers \"$strength\" {7F6BAF16-1B65-40A4-0999-7360A753736F}, \"$delay\" {22BA0124-5DDB-42EE-B52A-C933895AF099}" \
  process "$dll" good.wav out.wav -e Reverb
expect_failure "effect '$delay' refused the preset {22BA0124-5DDB-42EE-B52A-C933895AF099} 01" \
  process "$dll" good.wav out.wav -e "$delay" -p hex:01
expect_failure "a percentage is a preset of the strength effect only" process "$dll" good.wav out.wav -e "$delay" -p 50%
expect_failure "is neither a percentage" process "$dll" good.wav out.wav -e "$strength" -p loud
expect_failure "at least one --effect; the component offers \"$strength\"" process "$dll" good.wav out.wav
expect_failure "the block size must be a whole number from 1 to 1048576" process "$dll" good.wav out.wav -e "$strength" --block 0
expect_failure "unknown option --fast" process "$dll" good.wav out.wav -e "$strength" --fast
expect_failure "missing.dll: no such file" process missing.dll good.wav out.wav -e "$strength"
expect_failure "is not a Trelvo component" process not-a-component.dll good.wav out.wav -e "$strength"
expect_failure "cannot load component not-a-dll.dll" process not-a-dll.dll good.wav out.wav -e "$strength"
expect_failure "cannot write" process "$dll" good.wav no-such-folder/out.wav -e "$strength"

# The same file as input and output works: it is replaced only at the end.
cp good.wav twice.wav
run_ok process "$dll" twice.wav twice.wav -e "$delay"
cmp good.wav twice.wav || fail "processing a file in place changed it"

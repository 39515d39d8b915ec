#!/usr/bin/env bash
# trelvo-host validate: this project's DLL and a fault-free fixture pass every level; each fixture
# with one fault is caught by the test meant for it, and by no test of a lower level;
# crashes, hangs and escaped exceptions are reported with the test and the seed; the reports are
# valid JSON and JUnit; bad requests get one line.
. "$(dirname "$0")/../e2e_lib.sh" "$1"

# The fixtures, built here with the toolchain of the build, self-contained as a player wants.
cxx=i686-w64-mingw32-g++-posix
source_file=$here/validator/validate_fixtures/fixture_component.cpp
faults="GCC_GUID WRITE_PAST LATENCY HANDLE_LEAK FP_CONTROL GCC_EXCEPTION CONFIG_CRASH BLOCK_SPLIT HANG HEAP PRINTS
        PRINTS_AT_LOAD NAN SHARED_STATE LATENCY_SECONDS KEPT_BUFFER DEEP_STACK STACK_OVERFLOW FOREIGN_EXCEPTION
        EXIT_THREAD WAIT FP_AT_LOAD PROCESS_GUID NAME_APPENDS DEFAULT_FOLLOWS OWN_DLL RUNTIME_DLL ABORT_WRONG_CLASS
        PROCESS_THROWS"
build_fixture() {  # NAME [FAULT]
  local runtime=(-fno-exceptions -fno-rtti) link=(-static -static-libgcc -static-libstdc++) extra=()
  [ "${2:-}" = GCC_EXCEPTION ] && runtime=()
  [ "${2:-}" = RUNTIME_DLL ] && link=(-static-libgcc)
  [ "${2:-}" = OWN_DLL ] && extra=(fixture-helper.dll)
  case ${2:-} in FOREIGN_EXCEPTION | ABORT_WRONG_CLASS | PROCESS_THROWS) extra=("$here/validator/validate_fixtures/fixture_msvc_exceptions.cpp") ;; esac
  $cxx -O1 -std=c++17 "${runtime[@]}" -shared "${link[@]}" -I "$kit_include" ${2:+-DFAULT_$2} -o "$1.dll" "$source_file" "${extra[@]}"
}
# A DLL of the fixture's own, in the working folder, where a plain LoadLibraryW would find it.
printf 'extern "C" __declspec(dllexport) int fixture_helper() { return 1; }\n' >fixture-helper.cpp
$cxx -shared -static -o fixture-helper.dll fixture-helper.cpp
# The component in plain C, with the faults of the checks of a player's session.
c_source=$here/validator/validate_fixtures/plain_c_component.c
c_faults="DROP_TOGGLES DELAY_EMPTY DEFAULT_FOLLOWS_OWN WRITE_PAST_OWN BUSY_ENTRY SLOW DITHER READ_SOME_LOOP
          READS_PAST_PRESET ABORT_LEAVES_EMPTY SAVE_LEAVES_BUSY HEAD_CHANGES NO_RECORDS NO_CLASS NO_SERVICE QUERY_ANY
          QUERY_NOT_OWN QUERY_EMPTY QUERY_TOUCHES STATIC_ZERO COUNT_OFF LAST_RELEASE NOT_FREED EMPTY_NAME EMPTY_VERSION
          NOT_UTF8 VERSION_APPENDS VERSION_PER_PROCESS REGISTERED_V2 CIRCLE QUERY_UNKNOWN GUID_CHANGES SAME_GUID
          EMPTY_EFFECT_NAME NAME_NOT_UTF8 NAME_CHANGES BUSY_NAME NO_DEFAULT DEFAULT_OWNER REFUSES_DEFAULT EFFECT_NOT_DSP
          REFUSAL_TOUCHES WRITE_PAST_SLACK LEAK_PER_LOAD HANDLE_PER_LOAD PINNED CONFIG_DRIFTS DEFAULT_GONE
          DEFAULT_PER_PROCESS OWNER_SWAPPED TAKES_ANY_OWNER NAME_WRITES_FRONT DEFAULT_WRITES_FRONT PRESET_WRITES_FRONT
          THREAD_PER_CALLS THREAD_PER_LOAD HEAP_IN_PROCESS WAIT_IN_PROCESS KEEPS_CHANNELS THREAD_BOUND
          DIALOG_NO_WINDOW DIALOG_CHANGES DIALOG_STOPS_AUDIO LIVE_WRONG_OWNER LIVE_NOT_START
          SAVE_WHILE_PROCESSING SAVE_SWALLOWS"
build_c_fixture() {  # NAME [FAULT]
  i686-w64-mingw32-gcc -std=c11 -O1 -Wall -Wextra -Werror -shared -static ${2:+-DFAULT_$2} -o "$1.dll" "$c_source"
}
build_fixture good &
build_c_fixture plain-c &
for fault in $faults; do build_fixture "fault-$fault" "$fault" & done
for fault in $c_faults; do build_c_fixture "fault-$fault" "$fault" & done
wait
[ -f good.dll ] && [ -f plain-c.dll ] || fail "fixture good or plain-c not built"
for fault in $faults $c_faults; do [ -f "fault-$fault.dll" ] || fail "fixture $fault not built"; done

# validate ARGS...: its table in report.txt, its status in $status.
validate() {
  status=0
  host validate "$@" >report.txt 2>errors.txt || status=$?
}
# result_of TEST: the result column of TEST's line in the table.
result_of() { awk -v t="$1" '$1 == t && $2 ~ /^[0-9]$/ { print $3; exit }' report.txt; }

# This project's DLL: every level, with both reports.
validate "$dll" --level 5 --json results.json --junit results.xml
[ "$status" -eq 0 ] || fail "the project's DLL does not pass level 5: $(cat report.txt errors.txt)"
grep -q '^validating .* at level 5, seed [0-9]* (replay: --seed [0-9]*)$' report.txt || fail "no seed: $(head -n 2 report.txt)"
grep -q '^34 passed, 0 with warnings, 0 failed, 0 skipped in ' report.txt || fail "summary: $(tail -n 3 report.txt)"
python3 - results.json results.xml <<'PY' || fail "reports"
import json, sys, xml.etree.ElementTree as ET
report = json.load(open(sys.argv[1]))
assert report["passed"] is True and report["level"] == 5, report
names = [t["name"] for t in report["tests"]]
assert len(names) == 34 and names[0] == "load" and names[-1] == "config-streams", names
assert all(t["result"] == "pass" and t["seed"] == report["seed"] for t in report["tests"])
suite = ET.parse(sys.argv[2]).getroot().find("testsuite")
assert suite.get("tests") == "34" and suite.get("failures") == "0", suite.attrib
assert len(suite.findall("testcase")) == 34 and not suite.findall("testcase/failure")
throughput = [t for t in report["tests"] if t["name"] == "throughput"][0]["times_real_time"]
assert all(isinstance(v, float) and v > 0 for v in throughput.values()) and len(throughput) == 2, throughput
PY
grep -q 'throughput .* pass .*x real time' report.txt || fail "no throughput figure: $(grep throughput report.txt)"

# The fixtures without a fault, in C++ and in plain C, pass every level as well.
for name in good plain-c; do
  validate $name.dll --level 5
  [ "$status" -eq 0 ] || fail "the fault-free fixture $name fails: $(cat report.txt errors.txt)"
done

# Each fault: its level, the test meant for it, a word of what that test says. Every test below
# that level passes; the test meant for it fails.
check_row() {  # FAULT LEVEL TEST SAYS
  local fault=$1 level=$2 test=$3 says=$4
  if [ "$level" -gt 1 ]; then
    validate "fault-$fault.dll" --level $((level - 1)) --seed 11
    [ "$status" -eq 0 ] || fail "$fault is seen below level $level: $(cat report.txt)"
  fi
  # Only the fixtures that hang get a short time box: on a loaded machine another could run out of it.
  local timeout=()
  case $fault in HANG | READ_SOME_LOOP) timeout=(--timeout 3) ;; esac
  validate "fault-$fault.dll" --level "$level" --only "$test" --seed 11 "${timeout[@]}"
  [ "$status" -eq 1 ] || fail "$fault: validate --only $test exits with $status: $(cat report.txt errors.txt)"
  [ "$(result_of "$test")" = fail ] || fail "$fault: $test does not fail: $(cat report.txt)"
  grep -q -- "^  failure: .*$says" report.txt || fail "$fault: no failure '$says' in: $(cat report.txt)"
  grep -q "^replay: trelvo-host validate fault-$fault.dll --level $level --seed 11 --only $test$" report.txt ||
    fail "$fault: no replay line: $(tail -n 2 report.txt)"
}
# The rows run at once, as many as there are processors, each in a folder of its own that holds
# its fixture (and the helper DLL it may need) under the name the replay line gives.
row=0
while read -r fault level test says; do
  row=$((row + 1))
  while [ "$(jobs -pr | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  mkdir "row-$row"
  ln "fault-$fault.dll" fixture-helper.dll "row-$row/"
  (cd "row-$row" && check_row "$fault" "$level" "$test" "$says") >"row-$row.log" 2>&1 || touch "row-$row.failed" &
done <<'TABLE'
GCC_GUID 3 descriptors GCC's convention
GCC_EXCEPTION 3 create-effect exit status 3 (abort
PROCESS_GUID 3 descriptors effect 1 differs from one process to another: {
NAME_APPENDS 3 descriptors display_name does not replace the text of the host's string: into one that held 36 bytes it gives "a text the host's string held beforeFixture halving"
DEFAULT_FOLLOWS 3 default-presets changes after effects were made from 15 other presets: 4 bytes of
DEFAULT_FOLLOWS_OWN 3 default-presets the default preset of "C gain" changes after effects were made from 4 other presets
READS_PAST_PRESET 3 host-buffers crashed with exception C0000005 (access violation) at address [0-9a-fA-F]* in fault-READS_PAST_PRESET.dll, inside "C gain": create_effect from a fenced preset of 4 bytes
DROP_TOGGLES 4 drop-state "C gain": after silence and drop_state the output differs from a fresh instance's (44100 Hz, 2 channels)
DELAY_EMPTY 4 long-session "C delay" put out a block with no audio (0 frames, 0 channels at 0 Hz) after drop_state
WRITE_PAST_OWN 4 heap-guards crashed with exception C0000005 (access violation) at address [0-9a-fA-F]* in fault-WRITE_PAST_OWN.dll, inside processing of "C delay"
BUSY_ENTRY 4 concurrent-calls on another thread while "C gain" processes: "C gain" refuses its own default preset
SLOW 4 cost "C gain" is slower than real time on the tail after loud input
DITHER 4 reproducible differs from one process to another: "C gain"
ABORT_WRONG_CLASS 4 abort-signal "Fixture halving" stops for the abort signal with "stopped: the abort signal is raised", not trelvo_io::exception_aborted
PROCESS_THROWS 4 long-session an exception came out of the component: fixture: too many blocks
ABORT_LEAVES_EMPTY 4 abort-signal "C delay" leaves block 1 of the list without audio when the abort signal is raised after 0 answers
READ_SOME_LOOP 5 config-streams hangs: the component did not answer within 3 s: load_config of the stream cut at byte 1
SAVE_SWALLOWS 5 config-streams save_config returns as if it had saved, after the writer failed at byte 0 of 6
SAVE_LEAVES_BUSY 5 config-streams save_config after the writer failed at byte 0 writes 0 bytes, not the 6 it wrote before
HEAD_CHANGES 1 client get_factory_list gives another head on the second call
NO_RECORDS 1 factory-list the factory list is empty
NO_CLASS 1 factory-list record 3 has no readable class GUID
NO_SERVICE 1 factory-list record 3: create_instance gives no service
REGISTERED_V2 1 factory-list record 1 is registered under dsp_entry_v2: a player finds descriptors under dsp_entry only
CIRCLE 1 startup the factory list runs in a circle: record 4 is record 1 again
QUERY_ANY 2 services the service of record 1 (a {0D048731-8AA8-4704-8AD6-189E24D48C88}) answers for {2A42AFEA
QUERY_NOT_OWN 2 services the service of record 3 does not answer for its own class
QUERY_EMPTY 2 services the service of record 1 answers {0D048731-8AA8-4704-8AD6-189E24D48C88} but gives no object
QUERY_TOUCHES 2 services the service of record 1 refuses {10BB3EBD-DDF7-4975-A3CC-23084829453E} but touched the host's reference
STATIC_ZERO 2 references the service of record 1: add_ref gives 1, the release after it 0
COUNT_OFF 2 references a new effect counts 3 after one more add_ref and 1 after the release (2 and 1 expected)
LAST_RELEASE 2 references the last release of an effect gives 1
NOT_FREED 2 references effects created and released hold [0-9]* bytes of the heap still
EMPTY_NAME 2 component-version the name is empty
EMPTY_VERSION 2 component-version the version is empty
NOT_UTF8 2 component-version the name is not UTF-8
VERSION_APPENDS 2 component-version report_version does not replace the text of the host's string
VERSION_PER_PROCESS 2 component-version the component version 1 differs from one process to another
QUERY_UNKNOWN 2 services the service of record 1 answers for the random GUID
GUID_CHANGES 3 descriptors "C delay": effect_guid changes from one call to the next
SAME_GUID 3 descriptors "C delay" and "C gain" share the GUID
EMPTY_EFFECT_NAME 3 descriptors the effect {6A0C5D22-3B47-4E19-8F2A-0C1D2E3F4A5B} has an empty display name
NAME_NOT_UTF8 3 descriptors the display name "C gain \\xC3" is not UTF-8
NAME_CHANGES 3 descriptors "C gain": display_name changes from one call to the next
NO_DEFAULT 3 default-presets "C delay" gives no default preset
DEFAULT_OWNER 3 default-presets the default preset of "C delay" belongs to {6A0C5D21-3B47-4E19-8F2A-0C1D2E3F4A5B}, not to the effect
REFUSES_DEFAULT 3 create-effect "C delay" refuses its own default preset
EFFECT_NOT_DSP 3 create-effect "C gain": the effect does not answer as a dsp
REFUSAL_TOUCHES 3 create-effect "C gain" refuses a preset of another owner but touched the host's reference
SAVE_WHILE_PROCESSING 4 concurrent-calls "C gain": a call on another thread gives "save_config writes" while an instance processes, "save_config writes [0-9A-F ]*" alone
BUSY_NAME 4 concurrent-calls "C gain": a call on another thread gives "C gain (busy)
WRITE_PAST_SLACK 4 heap-guards the component made a write 1 bytes past a heap block of 13 bytes, found when it was freed
DROP_TOGGLES 4 long-session silence as long as its latency and drop_state, the output differs from a fresh instance's
DITHER 4 reproducible two fresh instances of one preset, fed alike, sound otherwise
LEAK_PER_LOAD 5 lifetimes 100 lives leave 409600 more bytes in use in the heaps
HANDLE_PER_LOAD 5 lifetimes 100 lives leave 100 handles open
PINNED 5 lifetimes the component stays loaded after its last FreeLibrary
CONFIG_DRIFTS 5 config-roundtrip save_config after load_config of its own stream writes another stream
DEFAULT_GONE 3 default-presets "C delay" gives no default preset after effects were made from other presets
DEFAULT_PER_PROCESS 3 default-presets default preset 2 differs from one process to another: "C delay"
OWNER_SWAPPED 3 default-presets the component called owner_guid of a preset in another convention than MSVC's
OWNER_SWAPPED 3 create-effect the component called owner_guid of a preset in another convention than MSVC's ([0-9]* calls)
TAKES_ANY_OWNER 3 create-effect "C delay" takes a preset of another owner, {6A0C5D21-3B47-4E19-8F2A-0C1D2E3F4A5B}
NAME_WRITES_FRONT 3 host-buffers "C gain": display_name wrote in front of the host's string
DEFAULT_WRITES_FRONT 3 host-buffers "C gain": make_default_preset wrote in front of the host's preset
PRESET_WRITES_FRONT 3 host-buffers "C gain": create_effect wrote in front of the host's preset
THREAD_PER_CALLS 4 handles "C gain": 11 000 processing calls leave 11 threads
THREAD_PER_LOAD 5 lifetimes 100 lives leave 100 threads
HEAP_IN_PROCESS 5 allocations "C gain" calls the heap in process during steady playback (44100 Hz, 2 channels, 4096-frame blocks), per call: free 1, malloc 1
KEEPS_CHANNELS 4 long-session "C gain": after 400 blocks of 1 channels at 48000 Hz the output still has 2 channels
THREAD_BOUND 4 threads "C gain" on thread 1: "C gain" turned finite input into NaN
DIALOG_NO_WINDOW 5 dialogs the dialog of "C gain" ended by Cancel: no window appeared
DIALOG_CHANGES 5 dialogs the dialog of "C gain" ended by the close button: edit_preset reports a change
DIALOG_STOPS_AUDIO 5 dialogs the dialog of "C gain" ended by OK: an instance processing on another thread meanwhile: "C gain" turned finite input into NaN
LIVE_WRONG_OWNER 5 dialogs the dialog of "C delay" ended by OK: handed over a preset of another owner
LIVE_NOT_START 5 dialogs the dialog of "C delay" ended by Cancel: the last preset handed over is not the starting one
WAIT_IN_PROCESS 5 allocations "C gain" waits in process during steady playback (44100 Hz, 2 channels, 4096-frame blocks), waits that can block per call: NtWaitForMultipleObjects 1
WRITE_PAST 4 process-random wrote outside the storage
LATENCY 4 latency reports a latency of 0 frames; an impulse comes out 64 frames late
HANDLE_LEAK 4 handles handles open
FP_CONTROL 4 fp-state x87 control word 0x37f
FP_AT_LOAD 4 fp-state (its DllMain) changed the floating-point control state (MXCSR 0xddc0 instead of 0x5d80)
BLOCK_SPLIT 4 block-split reports no latency, yet its output depends on how the input is split
HANG 4 process-random did not answer within 3 s: processing of "Fixture halving"
HEAP 5 allocations calls the heap or makes kernel objects in process_abortable during steady playback (44100 Hz, 2 channels, 4096-frame blocks), per call: free 1, malloc 1
WAIT 5 allocations waits in process_abortable during steady playback (44100 Hz, 2 channels, 4096-frame blocks), waits that can block per call: NtWait
CONFIG_CRASH 5 config-damaged crashed with exception C0000005 (access violation) at address [0-9a-fA-F]* in fault-CONFIG_CRASH.dll, inside load_config
PRINTS_AT_LOAD 1 load wrote 15 bytes to standard output, where a host may be streaming audio: "fixture loaded"
EXIT_THREAD 4 process-random the component ended the thread of its call inside processing of "Fixture halving"
FOREIGN_EXCEPTION 4 process-random an exception of class fixture_error (.?AUfixture_error@@)
PRINTS 4 process-random bytes to standard output, where a host may be streaming audio: "halving
NAN 4 output-values turned finite input into NaN in block 1
SHARED_STATE 4 threads 6 instances interleaved on one thread give another output than each alone
LATENCY_SECONDS 4 latency at 48000 Hz in blocks of 512 frames reports a latency of 70 frames; an impulse comes out 64
KEPT_BUFFER 4 handles instances that processed audio and were released hold 163840 bytes
DEEP_STACK 5 stack KiB of stack in one processing call (process, 44100 Hz, 2 channels, 4096 frames), more than the budget of 256 KiB
STACK_OVERFLOW 4 stack crashed with exception C00000FD (stack overflow)
OWN_DLL 1 load it needs fixture-helper.dll, which a player does not have
RUNTIME_DLL 1 load libstdc++-6.dll
TABLE
wait
failed=$(ls row-*.failed 2>/dev/null | sort -V || true)
if [ -n "$failed" ]; then
  for f in $failed; do cat "${f%.failed}.log" >&2; done
  exit 1
fi

# Whatever a component prints, trelvo-host's own standard output carries the audio alone: the
# stream of a printing fixture is the fault-free fixture's, byte for byte.
host generate printed.wav --frames 20000
for name in good fault-PRINTS fault-PRINTS_AT_LOAD; do
  host process "$name.dll" printed.wav - -e "Fixture halving" >"$name-stream.wav" 2>"$name-errors.txt" ||
    fail "process through $name: $(cat "$name-errors.txt")"
done
for name in fault-PRINTS fault-PRINTS_AT_LOAD; do
  cmp good-stream.wav "$name-stream.wav" || fail "$name put its text into the audio on standard output"
done
grep -q '^halving ' fault-PRINTS-errors.txt || fail "the component's printf went nowhere: $(head -c 300 fault-PRINTS-errors.txt)"
grep -qx 'fixture loaded' fault-PRINTS_AT_LOAD-errors.txt || fail "DllMain's line went nowhere: $(cat fault-PRINTS_AT_LOAD-errors.txt)"

# A thread the component ends inside a call: said at once, naming the call, with a crash's status.
status=0
host process fault-EXIT_THREAD.dll printed.wav out.wav -e "Fixture halving" 2>errors.txt || status=$?
[ "$status" -eq 3 ] || fail "a thread ended inside process: exit status $status: $(cat errors.txt)"
grep -qx 'trelvo-host: the component ended the thread of its call inside effect 1 "Fixture halving" processing a block (ExitThread): .*' \
  errors.txt || fail "a thread ended inside process: $(cat errors.txt)"

# An exception of a class of the component's own: one line naming the class, not a crash.
expect_failure "the component failed: an exception of class fixture_error (.?AUfixture_error@@)" \
  process fault-FOREIGN_EXCEPTION.dll printed.wav out.wav -e "Fixture halving"

# Non-finite samples an effect makes of finite input: counted, with the effect named; NaN at the
# input and at the output blames no effect.
host generate silent.wav --seconds 1 --signal silence
run_ok process fault-NAN.dll silent.wav nan.wav -e "Fixture halving"
grep -qx 'trelvo-host: warning: 88200 non-finite samples (NaN or infinity) made from finite input, first by effect 1 "Fixture halving"' \
  errors.txt || fail "non-finite output: $(cat errors.txt)"
run_ok process good.dll nan.wav still-nan.wav -e "Fixture halving"
[ ! -s errors.txt ] || fail "NaN in and NaN out blamed an effect: $(cat errors.txt)"

# A heap call or a wait in steady processing, and a stack over the budget, are warnings at level 4,
# not failures.
for fault in HEAP WAIT; do
  validate fault-$fault.dll --level 4 --only allocations
  [ "$status" -eq 0 ] && [ "$(result_of allocations)" = warn ] || fail "$fault: allocations at level 4: $(cat report.txt)"
done
validate fault-DEEP_STACK.dll --level 4 --only stack
[ "$status" -eq 0 ] && [ "$(result_of stack)" = warn ] || fail "stack at level 4: $(cat report.txt)"

# A configuration stream in another layout than this DLL's records: described by its size, never
# called damaged or cut short.
run_ok save-config plain-c.dll plain.cfg
grep -q "6 bytes, in the component's own layout" report.txt || fail "save-config of another layout: $(cat report.txt)"
run_ok load-config plain-c.dll plain.cfg
grep -q "6 bytes in the component's own layout" report.txt || fail "load-config of another layout: $(cat report.txt)"
if grep -qiE 'damaged|cut short|ignored|warning' report.txt errors.txt; then fail "another layout called damaged: $(cat report.txt)"; fi

# --only-failed: the table leaves out what passed; --trace: every call into the component, a line
# as it opens, with the test's name; --in-process: one test, in trelvo-host's own process.
validate fault-LATENCY.dll --level 4 --only load,latency --only-failed --seed 11 --trace trace.txt
[ "$status" -eq 1 ] && [ -z "$(result_of load)" ] && [ "$(result_of latency)" = fail ] ||
  fail "--only-failed: $(cat report.txt)"
grep -q '^latency .* > processing of "Fixture halving"$' trace.txt || fail "--trace: $(head -n 5 trace.txt)"
validate plain-c.dll --only reproducible --in-process --seed 11
[ "$status" -eq 0 ] && [ "$(result_of reproducible)" = pass ] || fail "--in-process: $(cat report.txt errors.txt)"
expect_failure "--in-process runs one test of one component once" validate plain-c.dll --in-process

# A crash ends only its test: the run goes on, and the crash names the test and the seed.
validate fault-CONFIG_CRASH.dll --level 5 --only config-damaged,lifetimes --seed 42
[ "$(result_of lifetimes)" = pass ] || fail "the run did not go on after the crash: $(cat report.txt)"
grep -q '^config-damaged (level 5, seed 42): fail$' report.txt || fail "crash report: $(cat report.txt)"

# The same seed, the same findings.
validate good.dll --only process-random,create-effect --seed 5 --json first.json
validate good.dll --only process-random,create-effect --seed 5 --json second.json
python3 -c "
import json, sys
a, b = (json.load(open(f)) for f in ('first.json', 'second.json'))
sys.exit(0 if [t['details'] for t in a['tests']] == [t['details'] for t in b['tests']] else 1)" ||
  fail "the same seed gives other findings"

# Bad requests: one line before any test runs; exit status 2 for bad usage, 1 for a report that
# cannot be written where it is named.
expect_failure "cannot load component missing.dll" validate missing.dll
mkdir -p alone
while IFS='|' read -r says expected args; do
  expect_failure "$says" validate $args
  [ "$(host validate $args 2>/dev/null; echo $?)" = "$expected" ] || fail "validate $args: not exit status $expected"
  [ ! -s stdout.txt ] || fail "validate $args ran tests: $(cat stdout.txt)"
done <<TABLE
validate takes one COMPONENT.dll|2|
--level must be a whole number from 1 to 5|2|$dll --level 9
no test 'nosuch'; the tests are load, client,|2|$dll --only nosuch
no test 'x*'; the tests are|2|$dll --only load --skip x*
leave no test to run|2|$dll --only dialogs --skip dialogs
--json and --junit name the same file|2|$dll --json same.out --junit ./same.out
validate --list takes no arguments|2|--list extra
validate: unknown option --fast|2|$dll --fast
--json none/r.json: the folder none does not exist|1|$dll --json none/r.json
--junit alone: it is a folder|1|$dll --junit alone
TABLE
[ ! -e same.out ] || fail "a refused run wrote same.out"
run_ok validate --help
grep -q '^usage: trelvo-host validate COMPONENT.dll' report.txt && grep -q '5 lifetimes' report.txt || fail "usage: $(cat report.txt)"
grep -q '^    2  bad usage' report.txt || fail "no exit statuses in the usage: $(cat report.txt)"
# --list: the usage's table of tests.
host validate --list >list.txt
sed -n '/tests (level, name, what):/,/exit status:/p' report.txt | sed '1d;$d;s/^  //' | cmp - list.txt ||
  fail "--list is not the usage's table: $(cat list.txt)"

# --only and --skip take names and patterns: the tests that run, in order.
while read -r expected args; do
  validate good.dll --seed 1 $args
  ran=$(awk '$2 ~ /^[0-9]$/ { printf "%s%s", sep, $1; sep = "," }' report.txt)
  [ "$status" -eq 0 ] && [ "$ran" = "$expected" ] ||
    fail "validate $args ran '$ran', not '$expected': $(cat report.txt)"
done <<'TABLE'
client,component-version,create-effect,concurrent-calls,cost --only c* --skip config-*
load,client --level 1 --skip f*,startup
latency,load --only l?tency,load,latency
TABLE

# A component that cannot be loaded at all: its load failure is the report's finding, in JSON
# and JUnit too.
cp "$bin/trelvo-host.exe" program.dll
python3 - good.dll <<'PY'
import random, struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
struct.pack_into("<H", data, pe + 4, 0x8664)  # the machine, then the optional header's magic
struct.pack_into("<H", data, pe + 24, 0x20B)
open("wide.dll", "wb").write(data)
random.seed(1)
open("noise.dll", "wb").write(bytes(random.randrange(256) for _ in range(4096)))
open("empty.dll", "wb").close()
open("cut.dll", "wb").write(open(sys.argv[1], "rb").read()[:2048])  # headers whole, the sections cut off
PY
mkdir -p no-dlls
while read -r name says; do
  validate "$name" --seed 1 --json unloadable.json --junit unloadable.xml
  [ "$status" -eq 1 ] && [ "$(result_of load)" = fail ] || fail "$name: status $status: $(cat report.txt errors.txt)"
  grep -qF -- "$says" errors.txt report.txt || fail "$name: '$says' not in: $(cat errors.txt report.txt)"
  python3 - "$says" <<'PY' || fail "$name: reports"
import json, sys, xml.etree.ElementTree as ET
report = json.load(open("unloadable.json"))
report = report["components"][0] if "components" in report else report  # a folder: its DLLs
load = report["tests"][0]
assert report["passed"] is False and load["name"] == "load" and load["result"] == "fail", report
assert sys.argv[1] in load["details"][0], load
# No export was found; one cause fails one test; the system's texts come without inserts.
assert report["is_component"] is False, report["is_component"]
assert [t["name"] for t in report["tests"] if t["result"] == "fail"] == ["load"], report["tests"]
assert not any("%" in d for t in report["tests"] for d in t["details"]), load
failure = ET.parse("unloadable.xml").getroot().find("testsuite/testcase/failure")
assert sys.argv[1] in failure.get("message"), failure.attrib
PY
done <<'TABLE'
program.dll it is a program (EXE), not a component DLL
wide.dll it is not a 32-bit DLL
noise.dll it is not a component DLL
empty.dll it is not a component DLL
cut.dll it does not load: Bad EXE format
missing.dll cannot load component missing.dll
no-dlls the folder holds no DLL
TABLE

# An export that gives no client: the load test fails, the JSON still finds a component, and the
# copy of the DLL that the load test made in the prefix's temporary folder goes with its folder.
null_client=null-client-$$
printf 'extern "C" __declspec(dllexport) void* trelvo_get_interface(void*, void*) { return 0; }\n' >null-client.cpp
$cxx -shared -static -o "$null_client.dll" null-client.cpp
validate "$null_client.dll" --seed 1 --json null.json
[ "$status" -eq 1 ] && [ "$(result_of load)" = fail ] || fail "a null client: status $status: $(cat report.txt)"
grep -q '"is_component": true' null.json || fail "a DLL with the export is no component: $(head -n 5 null.json)"
left=$(find "$build/wineprefix/drive_c" -name "$null_client.dll" 2>/dev/null)
[ -z "$left" ] || fail "validate left ${left//$build/BUILD}"

# A shared.dll beside trelvo-host that does not load is the installation's fault: the load test
# says so, and does not blame the component for needing it.
mkdir broken-host
cp "$bin/trelvo-host.exe" broken-host/
printf 'not a DLL\n' >broken-host/shared.dll
status=0
timeout --kill-after=10 "$guard_seconds" "$build/wine-run.sh" broken-host/trelvo-host.exe validate good.dll --only load --seed 1 \
  >report.txt 2>errors.txt || status=$?
[ "$status" -eq 1 ] && [ "$(result_of load)" = fail ] || fail "a broken shared.dll: status $status: $(cat report.txt errors.txt)"
grep -q "the host's shared.dll beside trelvo-host does not load" report.txt || fail "a broken shared.dll: $(cat report.txt)"
! grep -q 'it needs shared.dll' report.txt || fail "a broken shared.dll is blamed on the component: $(cat report.txt)"

# --repeat: each run of a test is a test case of its own name.
validate good.dll --only load,client --repeat 2 --seed 7 --junit repeat.xml --json repeat.json
python3 - <<'PY' || fail "names under --repeat"
import json, xml.etree.ElementTree as ET
names = [c.get("name") for c in ET.parse("repeat.xml").getroot().iter("testcase")]
assert names == ["load (seed 7)", "load (seed 8)", "client (seed 7)", "client (seed 8)"], names
assert [t["case"] for t in json.load(open("repeat.json"))["tests"]] == names
PY

# A folder of components: every DLL in it, one report each and a total; a DLL without the
# export is listed, not failed.
mkdir -p components
cp good.dll fault-LATENCY.dll fixture-helper.dll components/
validate components --level 4 --only load,latency --seed 11 --json folder.json --junit folder.xml
[ "$status" -eq 1 ] || fail "a folder with a faulty component passes: $(cat report.txt)"
grep -q '^3 DLLs: 1 components passed, 1 failed, 1 not components (skipped) in ' report.txt ||
  fail "folder total: $(tail -n 3 report.txt)"
grep -q '^replay: trelvo-host validate components/fault-LATENCY.dll --level 4 --seed 11 --only latency$' report.txt ||
  fail "folder replay: $(grep replay report.txt)"
python3 - <<'PY' || fail "folder reports"
import json, xml.etree.ElementTree as ET
report = json.load(open("folder.json"))
kinds = [(c["component"], c["is_component"], c["passed"]) for c in report["components"]]
assert report["passed"] is False and kinds == [("components/fault-LATENCY.dll", True, False),
    ("components/fixture-helper.dll", False, True), ("components/good.dll", True, True)], kinds
suites = ET.parse("folder.xml").getroot().findall("testsuite")
assert len(suites) == 3 and suites[1].find("testcase/skipped") is not None, [s.attrib for s in suites]
PY
rm components/fault-LATENCY.dll
validate components --level 1 --seed 11
[ "$status" -eq 0 ] || fail "a folder of a component and a helper DLL fails: $(cat report.txt)"

# --strict where nothing is skipped changes nothing.
validate good.dll --only dialogs,load --strict
[ "$status" -eq 0 ] || fail "--strict fails a run without skips: $(cat report.txt)"

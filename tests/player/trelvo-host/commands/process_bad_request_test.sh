#!/usr/bin/env bash
# Bad requests to trelvo-host process: unknown effects, refused presets, components that are
# missing or none, bad options. One line on standard error, a failing exit status, no output.
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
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
expect_failure "cannot load component not-a-dll.dll: it is not a component DLL" process not-a-dll.dll good.wav out.wav -e "$strength"
expect_failure "cannot load component good.wav: it is not a component DLL" process good.wav good.wav out.wav -e "$strength"
expect_failure "cannot load component $bin: it is a folder" process "$bin" good.wav out.wav -e "$strength"

# Components that are programs, or never answer: built here with the toolchain of the build.
cat >fake.c <<'C'
#include <windows.h>
__declspec(dllexport) void* trelvo_get_interface(void* host, void* module) {
#ifdef HANG_IN_ENTRY
  for (;;) Sleep(1000);
#endif
  return 0;
}
#ifdef AS_PROGRAM
int main(void) { return 0; }
#else
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void* reserved) {
#ifdef HANG_IN_DLLMAIN
  if (reason == DLL_PROCESS_ATTACH) for (;;) Sleep(1000);
#endif
  return TRUE;
}
#endif
C
cc=i686-w64-mingw32-gcc-posix
$cc -O1 -DAS_PROGRAM -o program.exe fake.c
$cc -O1 -shared -DHANG_IN_DLLMAIN -o hangs-loading.dll fake.c
$cc -O1 -shared -DHANG_IN_ENTRY -o hangs-in-entry.dll fake.c
expect_failure "cannot load component program.exe: it is a program (EXE), not a component DLL" \
  process program.exe good.wav out.wav -e "$strength"
expect_failure "the component did not answer within 1 s: loading hangs-loading.dll (its DllMain)" \
  process hangs-loading.dll good.wav out.wav -e "$strength" --timeout 1
expect_failure "the component did not answer within 1 s: trelvo_get_interface of hangs-in-entry.dll" \
  info hangs-in-entry.dll --timeout=1
expect_failure "--timeout must be a number from 0 to 86400" info "$dll" --timeout soon

# Components that need DLLs a player does not have: one of a name nobody has, and one built with
# the shared C++ runtime, which lies only beside trelvo-host. The component itself loads from a
# folder that holds nothing else.
printf 'LIBRARY zelkin_absent_helper.dll\nEXPORTS\n  absent_helper\n' >absent.def
i686-w64-mingw32-dlltool -d absent.def -l libabsent.a
printf 'void absent_helper(void);\n__declspec(dllexport) void* trelvo_get_interface(void* h, void* m) { absent_helper(); return 0; }\n' >needs.c
$cc -O1 -shared -o needs-absent.dll needs.c libabsent.a
expect_failure "cannot load component needs-absent.dll: it needs zelkin_absent_helper.dll, which a player does not have" \
  info needs-absent.dll
printf '#include <string>\nextern "C" __declspec(dllexport) void* trelvo_get_interface(void*, void*) { static std::string s("x"); return s.empty() ? &s : nullptr; }\n' >runtime.cpp
i686-w64-mingw32-g++-posix -O1 -shared -o needs-runtime.dll runtime.cpp
expect_failure "libstdc++-6.dll" info needs-runtime.dll
# A later load of the component's (after its own) finds no DLL in trelvo-host's folder either,
# in every command: this one crashes if it finds GCC's runtime there, and gives no client if not.
printf '#include <windows.h>\n__declspec(dllexport) void* trelvo_get_interface(void* h, void* m) {\n  if (LoadLibraryA("libstdc++-6.dll")) return *(void* volatile*)0;\n  return 0;\n}\n' >later.c
$cc -O1 -shared -o loads-later.dll later.c
expect_failure "returned no client" info loads-later.dll
printf '__declspec(dllexport) void* trelvo_get_interface(void* h, void* m) { return *(void* volatile*)0; }\n' >crash.c
$cc -O1 -shared -o crashes.dll crash.c
expect_failure "trelvo-host: crashed with exception C0000005" info crashes.dll
mkdir -p alone && cp "$dll" alone/
run_ok info alone/dsp_zelkin.dll
grep -q 'DSP Zelkin' report.txt || fail "info of the DLL alone in its folder: $(head -n 5 report.txt)"

# A preset of another length than the default preset's is taken, with a warning.
run_ok process "$dll" good.wav short-preset.wav -e "$strength" -p hex:640000
[ "$(wc -l <errors.txt)" -eq 1 ] || fail "not one warning: $(cat errors.txt)"
grep -q "^trelvo-host: warning: the preset has 3 bytes, the default preset of '$strength' 4; " errors.txt ||
  fail "warning: $(cat errors.txt)"
grep -q "strength is 0 %" errors.txt || fail "warning: $(cat errors.txt)"
check same good.wav short-preset.wav

# The usage, from the table the options are read with.
run_ok --help
grep -q '^  process COMPONENT.dll IN.wav OUT.wav' report.txt || fail "usage: $(head -n 3 report.txt)"
grep -q -- '--timeout SECONDS .*(default 30' report.txt || fail "no default time box in the usage"
for command in info effects process generate save-config load-config edit; do
  run_ok "$command" --help
  grep -q "^usage: trelvo-host $command " report.txt || fail "$command --help: $(head -n 2 report.txt)"
done
grep -q -- '--frames N' report.txt && fail "edit --help lists generate's options"
run_ok process "$dll" --help
expect_failure "process: unknown option --fast (try trelvo-host process --help)" process "$dll" good.wav out.wav --fast

# generate's options that contradict each other.
expect_failure "generate takes --seconds or --frames, not both" generate out.wav --seconds 1 --frames 10
expect_failure "--mask 0x7 has 3 bits set for 2 channels" generate out.wav --channels 2 --mask 0x7
expect_failure "cannot write" process "$dll" good.wav no-such-folder/out.wav -e "$strength"

# Names Windows cannot hold: why, and the pipe that works instead.
cp good.wav "what?.wav"
expect_failure "what?.wav: cannot open: a Windows file name cannot hold ? * < > | \" or :; read it from standard input instead: - < 'what?.wav'" \
  process "$dll" "what?.wav" out.wav -e "$delay"
expect_failure "cannot write a|b.wav: a Windows file name cannot hold ? * < > | \" or :; write it to standard output instead: - > 'a|b.wav'" \
  process "$dll" good.wav "a|b.wav" -e "$delay"
host process "$dll" - - -e "$delay" <"what?.wav" >"through a pipe.wav" 2>/dev/null || fail "the pipe around the name"
run_ok process "$dll" good.wav delayed.wav -e "$delay"
check same delayed.wav "through a pipe.wav"

# Devices as OUT are written as streams: /dev/null takes the audio and the report stays on
# standard output; /dev/stdout is standard output.
run_ok process "$dll" good.wav /dev/null -e "$delay"
grep -q '^frames: ' report.txt || fail "/dev/null: no report: $(cat report.txt)"
host process "$dll" good.wav /dev/stdout -e "$delay" >via-stdout.wav 2>/dev/null || fail "/dev/stdout as OUT"
host process "$dll" good.wav - -e "$delay" >via-dash.wav 2>/dev/null || fail "- as OUT"
cmp via-stdout.wav via-dash.wav || fail "/dev/stdout gave other bytes than -"
mkfifo out.fifo
cat out.fifo >via-fifo.wav &
reader=$!
run_ok process "$dll" good.wav out.fifo -e "$delay"
wait "$reader"
[ -p out.fifo ] || fail "the named pipe as OUT was replaced by a file"
cmp via-fifo.wav via-dash.wav || fail "a named pipe as OUT gave other bytes than -"

# The same file as input and output works: it is replaced only at the end.
cp good.wav twice.wav
run_ok process "$dll" twice.wav twice.wav -e "$delay"
cmp good.wav twice.wav || fail "processing a file in place changed it"

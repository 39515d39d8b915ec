#!/usr/bin/env bash
# trelvo-host validate in a fresh Wine prefix without a display and without the null driver, as a
# user's CI has it: this project's DLL and the fault-free fixture pass, their dialogs skipped with the reason and the commands
# that would let them run (the plain-C component's too); --strict fails the skip; the prefix is left as it was.
. "$(dirname "$0")/../e2e_lib.sh" "$1"

# A prefix of this test's own, with a server of its own ended at exit.
export WINEPREFIX=$scratch/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
trap '{ wineserver -k; wineserver -w; } >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
wineboot -i </dev/null >/dev/null 2>&1 || fail "wineboot -i in a fresh prefix"
host() { timeout --kill-after=10 "$guard_seconds" wine "$bin/trelvo-host.exe" "$@"; }
validate() {
  status=0
  host validate "$@" >report.txt 2>errors.txt || status=$?
}
result_of() { awk -v t="$1" '$1 == t && $2 ~ /^[0-9]$/ { print $3; exit }' report.txt; }

validate "$dll" --level 5 --seed 3 --json results.json
[ "$status" -eq 0 ] || fail "the project's DLL fails without a display: $(cat report.txt errors.txt)"
[ "$(result_of dialogs)" = skip ] || fail "dialogs not skipped: $(cat report.txt)"
grep -q '^[0-9]* passed, 0 with warnings, 0 failed, 1 skipped in ' report.txt || fail "summary: $(tail -n 2 report.txt)"
null_driver="wine reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null /f"
for says in "DISPLAY is not set" "$null_driver" "wineserver -k"; do
  grep -qF -- "$says" report.txt || fail "the reason does not name '$says': $(cat report.txt)"
done
python3 - results.json <<'PY' || fail "JSON of the skip"
import json, sys
report = json.load(open(sys.argv[1]))
dialogs = [t for t in report["tests"] if t["name"] == "dialogs"]
assert report["passed"] is True and report["counts"]["skipped"] == 1, report["counts"]
assert dialogs[0]["result"] == "skip" and "null" in dialogs[0]["details"][0], dialogs
PY

# The fault-free fixture, built as a third party builds a component, passes there too.
i686-w64-mingw32-g++-posix -O1 -std=c++17 -fno-exceptions -fno-rtti -shared -static -static-libgcc -static-libstdc++ \
  -I "$kit_include" -o good.dll "$here/validator/validate_fixtures/fixture_component.cpp" || fail "fixture not built"
validate good.dll --level 5 --seed 3
[ "$status" -eq 0 ] && [ "$(result_of dialogs)" = skip ] || fail "the fault-free fixture without a display: $(cat report.txt)"
# And the component in plain C.
i686-w64-mingw32-gcc -std=c11 -O1 -shared -static -o plain-c.dll "$here/validator/validate_fixtures/plain_c_component.c" ||
  fail "plain-C component not built"
validate plain-c.dll --level 5 --seed 3
[ "$status" -eq 0 ] && [ "$(result_of dialogs)" = skip ] || fail "the plain-C component without a display: $(cat report.txt)"

# --strict: a skip fails the run.
validate "$dll" --only dialogs --seed 3 --strict
[ "$status" -eq 1 ] && [ "$(result_of dialogs)" = fail ] || fail "--strict passes a skip: $status $(cat report.txt)"
grep -q '^replay: .* --only dialogs --strict$' report.txt || fail "no strict replay: $(tail -n 1 report.txt)"

# edit there says why no dialog can open and how to get one, as the dialogs test does, rather
# than blaming the component; and so it does with a DISPLAY that cannot be opened.
for display in '' :99; do
  status=0
  DISPLAY=$display host edit "$dll" "Zelkin DSP with presets" >report.txt 2>errors.txt || status=$?
  [ "$status" -eq 1 ] && [ "$(wc -l <errors.txt)" -eq 1 ] || fail "edit without a display (DISPLAY '$display'): $status $(cat errors.txt)"
  for says in "cannot open a settings dialog: no window can be made here" "$null_driver" "wineserver -k"; do
    grep -qF -- "$says" errors.txt || fail "edit without a display (DISPLAY '$display') does not say '$says': $(cat errors.txt)"
  done
done

# The validator only names the commands: the prefix keeps its display driver unset.
{ wineserver -k; wineserver -w; } >/dev/null 2>&1 || true
if grep -q '"Graphics"' "$WINEPREFIX/user.reg"; then fail "the prefix was given a display driver"; fi
echo "validate without a display: passed"

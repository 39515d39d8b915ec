#!/usr/bin/env bash
# trelvo-host analyze against results known exactly (analyze_check.py computes them apart): the
# strength effect against the first-order filter at five strengths, the one-block delay at
# several block sizes, a soft clip's THD+N, a latency reported falsely, the null of the strength
# effect against a double-precision twin; the JSON, the plots with and without gnuplot, faults
# and bad requests.
. "$(dirname "$0")/../../e2e_lib.sh" "$1"
checker() { python3 "$here/trelvo-host/commands/analyze_check.py" "$@" || fail "analyze_check.py $*"; }

# The fixtures, built here with the toolchain of the build, self-contained as a player wants.
i686-w64-mingw32-g++-posix -O1 -std=c++17 -fno-exceptions -fno-rtti -shared -static -static-libgcc -I "$kit_include" \
  -static-libstdc++ -o fixtures.dll "$here/trelvo-host/commands/analyze_fixtures/analyze_fixtures.cpp"
strength="Zelkin DSP with presets" delay="Zelkin DSP without presets"

# analyze_json NAME ARGS...: analyze ARGS with --json NAME.json, the report in NAME.txt.
analyze_json() {
  local name=$1
  shift
  host analyze "$@" --json "$name.json" >"$name.txt" 2>"$name.err" || fail "analyze $*: $(cat "$name.err")"
}

pids=()
for percent in -50 0 100 137 200; do analyze_json "strength$percent" "$dll" -e "$strength" -p "$percent%" & pids+=($!); done
for block in 64 512 4096 4097; do analyze_json "delay$block" "$dll" -e "$delay" --block "$block" & pids+=($!); done
analyze_json soft-clip fixtures.dll -e "Fixture soft clip" & pids+=($!)
analyze_json false-latency fixtures.dll -e "Fixture false latency" & pids+=($!)
analyze_json null "$dll" -e "$strength" -p 100% --against fixtures.dll -e "Fixture difference in double" & pids+=($!)
for pid in "${pids[@]}"; do wait "$pid" || exit 1; done

for percent in -50 0 100 137 200; do checker strength "strength$percent.json" "$percent"; done
for block in 64 512 4096 4097; do checker delay "delay$block.json"; done
checker soft-clip soft-clip.json -20 -6 0
checker false-latency false-latency.json 1000
grep -q 'finding: .*"Fixture false latency" reports a latency of 1000 frames, but an impulse comes out 0 frames late' \
  false-latency.txt || fail "the report does not give both latencies: $(cat false-latency.txt)"
checker null null.json -120
grep -q '^null: .* dB below the signal' null.txt || fail "no null depth in the report: $(cat null.txt)"
grep -q '^time: .*invariant' strength100.txt || fail "the strength effect is not reported time-invariant"

# Every effect without -e, one object each; the JSON has the fields scripts read.
analyze_json all fixtures.dll
python3 - all.json <<'PY' || fail "the JSON of every effect"
import json, sys
d = json.load(open(sys.argv[1]))
names = [e["effect"] for e in d["effects"]]
assert names == ['"Fixture soft clip"', '"Fixture false latency"', '"Fixture difference in double"',
                 '"Fixture NaN"', '"Fixture mono"'], names
for e in d["effects"][:3]:
    for key in ("rate", "latency", "response", "thd", "harmonics", "aliasing", "level", "time_variant"):
        assert e[key] is not None, key
    assert set(e["response"][0]) == {"hz", "db", "degrees", "group_delay_frames"}
    assert set(e["thd"][0]) >= {"dbfs", "thd_n_db"}
    assert [p["dbfs"] for p in e["thd"]][:3] == [-60, -54, -48]
    assert len(e["harmonics"]["levels"]) == 9 and e["level"][0]["in_dbfs"] == -90 and e["level"][-1]["in_dbfs"] == 6
    assert e["time_variant"]["variant"] is False
# An effect that gives NaN or changes the format is named so, and not measured further.
nan, mono = d["effects"][3], d["effects"][4]
assert "NaN" in nan["fault"] and nan["response"] == [] and nan["time_variant"] is None, nan
assert "changed the format from 2 channels at 48000 Hz to 1 channel" in mono["fault"] and mono["response"] == [], mono
PY
grep -q '^fault: *it gave NaN or infinity for finite input: not measured further' all.txt || fail "NaN not reported: $(cat all.txt)"

# The page of plots: PNG and SVG with gnuplot; without it, the missing program is named, the
# JSON is written all the same, and the exit status is 1.
host analyze "$dll" -e "$strength" --plot page.png >plot.txt 2>plot.err || fail "--plot: $(cat plot.err)"
[ "$(head -c 4 page.png | tail -c 3)" = PNG ] || fail "page.png is not a PNG"
host analyze "$dll" -e "$delay" --plot page.svg --against "$dll" -e "$delay" >/dev/null 2>plot.err || fail "--plot svg: $(cat plot.err)"
grep -q '<svg' page.svg || fail "page.svg is not an SVG"
status=0
TRELVO_GNUPLOT=/no/such/gnuplot host analyze "$dll" -e "$delay" --plot missing.png --json missing.json \
  >/dev/null 2>missing.err || status=$?
[ "$status" -eq 1 ] || fail "without gnuplot: exit status $status"
grep -q 'gnuplot is not installed (TRELVO_GNUPLOT names /no/such/gnuplot' missing.err || fail "$(cat missing.err)"
[ -s missing.json ] && [ ! -e missing.png ] || fail "without gnuplot: the JSON missing or a picture there"

# Ctrl+C ends the analysis (in small blocks, so that it is still measuring) with status 130 and
# the one line, and no JSON; a signal that finds it done finds the JSON whole.
TRELVO_HOST_READY_MARK=ready timeout --kill-after=10 "$guard_seconds" "$build/wine-run.sh" "$bin/trelvo-host.exe" \
  analyze "$dll" -e "$strength" --block 16 --json stopped.json >/dev/null 2>stopped.err &
pid=$!
wait_for "analyze to be ready for Ctrl+C" test -e ready
kill -s INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
case "$status" in
  130) [ "$(cat stopped.err)" = "trelvo-host: interrupted" ] && [ ! -e stopped.json ] ||
       fail "interrupted: $(cat stopped.err); JSON: $(ls stopped.json 2>/dev/null)" ;;
  0) python3 -c 'import json, sys; json.load(open(sys.argv[1]))' stopped.json || fail "the JSON of a run done as Ctrl+C came" ;;
  *) fail "Ctrl+C: exit status $status: $(cat stopped.err)" ;;
esac

# Bad requests: one line each, nothing measured.
expect_failure "ends in .png or .svg" analyze "$dll" --plot page.gif
expect_failure "--preset comes once, after the --effect it is for" analyze "$dll" -p 100%
expect_failure "--against needs an --effect before it and one after it" analyze "$dll" -e "$strength" --against "$dll"
expect_failure "analyze takes one --effect" analyze "$dll" -e "$strength" -e "$delay"
expect_failure "--rate" analyze "$dll" --rate 100
expect_failure "the folder" analyze "$dll" --json no/such/folder/x.json
expect_failure "unknown effect" analyze "$dll" -e "no such effect"
echo "analyze: every proof holds"

#!/usr/bin/env python3
"""Shows that every check of the validator can be seen to fail: each one, in turn, is weakened in
the sources — a failure made a note (`found.fail(` -> `found.note(`, `found.strict(` ->
`found.note(`), a check that ends its test removed (`throw test_stop{` -> `if (false) throw
test_stop{`) — trelvo-host is rebuilt, and the fixtures of tests/player/validator/validate_test.sh
meant for that check's test are validated again. A mutant is killed when one of them is no longer
caught as the table says; a mutant that survives is a check that no fixture shows failing. A few
checks no component can make fail (OUT_OF_REACH, each with why) are counted apart, not run.

    mutate-checks.py [--build BUILD] [--only FILE] [--limit N]

BUILD is a win32 build tree whose fixtures are built (by default build/win32 and the fixtures it
builds itself in a scratch folder). Not part of the test command: it rebuilds once per check. It
prints a line per mutant and a total, and restores every source it changed.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
VALIDATOR = ROOT / "player" / "validator"
TABLE_SCRIPT = ROOT / "tests" / "player" / "validator" / "validate_test.sh"
FIXTURES = ROOT / "tests" / "player" / "validator" / "validate_fixtures"


# Checks that no component can make fail: (file name, text of the check's line, why).
OUT_OF_REACH = [
    ("level1_loading.cpp", "cannot copy the component into a folder of its own",
     "a copy of a file the validator has just opened into a folder of its own fails only with the file system"),
    ("level5_lifetimes.cpp", "cannot copy the component:",
     "a copy of a file the validator has just opened into a folder of its own fails only with the file system"),
    ("level4_audio.cpp", "cannot create an event",
     "an unnamed event is made before the component runs on those threads; only the system can refuse it"),
    ("level4_audio.cpp", "the impulse's output holds",
     "the effect driver stops every test at the first non-finite sample made from finite input, and the latency "
     "test's input is finite: this line is reached only without the driver's check"),
]


def out_of_reach(path, line):
    """Why no component can make the check on `line` of `path` fail, or None."""
    for name, text, why in OUT_OF_REACH:
        if path.name == name and text in line:
            return why
    return None


def fixture_rows():
    """[(fault, level, test, says)] of the validate test's table."""
    text = TABLE_SCRIPT.read_text()
    block = text.split("done <<'TABLE'\n", 1)[1].split("\nTABLE\n", 1)[0]
    rows = []
    for line in block.split("\n"):
        fault, level, test, says = line.split(" ", 3)
        rows.append((fault, int(level), test, says))
    return rows


def registered_tests(text):
    """{function name: test name} of a level file's push_backs."""
    return {m.group(2): m.group(1)
            for m in re.finditer(r'push_back\(\s*\{"([a-z0-9-]+)",.*?(test_[a-z0-9_]+),', text, re.S)}


def mutants(only):
    """(file, line index, tests, kind) for every check of the level files: a check in a test's own
    function belongs to that test, one in a helper of the file to every test of the file."""
    found = []
    for path in sorted(VALIDATOR.glob("**/level*.cpp")):
        if only and path.name != only:
            continue
        text = path.read_text()
        names = registered_tests(text)
        current = None
        for i, line in enumerate(text.split("\n")):
            m = re.match(r"^void (test_[a-z0-9_]+)\(", line)
            if m:
                current = names.get(m.group(1))
            elif re.match(r"^[A-Za-z]", line):
                current = None
            for kind in ("found.fail(", "found.strict(", "throw test_stop{"):
                if kind in line:
                    found.append((path, i, {current} if current else set(names.values()), kind))
    return found


def weaken(line, kind):
    if kind == "throw test_stop{":
        return line.replace("throw test_stop{", "if (false) throw test_stop{", 1)
    return line.replace(kind, "found.note(", 1)


def build_fixtures(folder):
    cxx, cc = "i686-w64-mingw32-g++-posix", "i686-w64-mingw32-gcc"
    rows = fixture_rows()
    c_faults = set(re.findall(r"FAULT_([A-Z_]+)", (FIXTURES / "plain_c_component.c").read_text()))
    for fault, _, _, _ in rows:
        out = folder / f"fault-{fault}.dll"
        if out.exists():
            continue
        if fault in c_faults:
            cmd = [cc, "-std=c11", "-O1", "-shared", "-static", f"-DFAULT_{fault}", "-o", str(out),
                   str(FIXTURES / "plain_c_component.c")]
        else:
            runtime = [] if fault == "GCC_EXCEPTION" else ["-fno-exceptions", "-fno-rtti"]
            link = ["-static-libgcc"] if fault == "RUNTIME_DLL" else ["-static", "-static-libgcc", "-static-libstdc++"]
            helper = [str(folder / "fixture-helper.dll")] if fault == "OWN_DLL" else []
            if fault in ("FOREIGN_EXCEPTION", "ABORT_WRONG_CLASS", "PROCESS_THROWS"):
                helper = [str(FIXTURES / "fixture_msvc_exceptions.cpp")]
            if helper and not Path(helper[0]).exists():
                src = folder / "fixture-helper.cpp"
                src.write_text('extern "C" __declspec(dllexport) int fixture_helper() { return 1; }\n')
                subprocess.run([cxx, "-shared", "-static", "-o", helper[0], str(src)], check=True)
            cmd = [cxx, "-O1", "-std=c++17", *runtime, "-shared", *link, "-I", str(ROOT / "kit" / "include"),
                   f"-DFAULT_{fault}", "-o", str(out), str(FIXTURES / "fixture_component.cpp"), *helper]
        subprocess.run(cmd, check=True, cwd=folder)


def bre(pattern):
    """A grep basic regular expression (what the table holds) as Python's."""
    return "".join("\\" + c if c in "()+?{}|" else c for c in pattern)


def caught(build, folder, row):
    fault, level, test, says = row
    host = [str(build / "wine-run.sh"), str(build / "bin" / "trelvo-host.exe")]
    try:
        r = subprocess.run(host + ["validate", f"fault-{fault}.dll", "--level", str(level), "--only", test,
                                   "--seed", "11", "--timeout", "3"], cwd=folder, capture_output=True, text=True,
                           timeout=600)
    except subprocess.TimeoutExpired:
        return False
    # Caught as the table says: a failure that says it (a note that says it is not enough).
    return r.returncode == 1 and re.search(r"^  failure: .*" + bre(says), r.stdout, re.M) is not None


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build" / "win32"))
    parser.add_argument("--only")
    parser.add_argument("--limit", type=int, default=0)
    args = parser.parse_args(argv)
    build = Path(args.build).resolve()
    folder = Path(tempfile.mkdtemp(prefix="mutate-checks-"))
    build_fixtures(folder)
    rows = fixture_rows()
    todo = mutants(args.only)
    if args.limit:
        todo = todo[: args.limit]
    killed, survived, unreachable = 0, [], 0
    for path, i, tests, kind in todo:
        test = ",".join(sorted(tests))
        original = path.read_text()
        lines = original.split("\n")
        where = f"{path.relative_to(ROOT)}:{i + 1} ({test}, {kind.rstrip('({')})"
        why = out_of_reach(path, lines[i])
        if why:
            unreachable += 1
            print(f"out of reach {where}: {why}", flush=True)
            continue
        lines[i] = weaken(lines[i], kind)
        try:
            path.write_text("\n".join(lines))
            b = subprocess.run(["cmake", "--build", str(build), "--target", "trelvo-host"], capture_output=True,
                               text=True)
            if b.returncode != 0:
                print(f"not built  {where}: {b.stdout[-300:]}", flush=True)
                survived.append(where + " (did not build)")
                continue
            mine = [r for r in rows if r[2] in tests]
            dead = any(not caught(build, folder, r) for r in mine)
        finally:
            path.write_text(original)
        if dead:
            killed += 1
            print(f"killed     {where}", flush=True)
        else:
            survived.append(where)
            print(f"survived   {where}: {len(mine)} fixtures of {test}, each still caught", flush=True)
    subprocess.run(["cmake", "--build", str(build), "--target", "trelvo-host"], capture_output=True)
    print(f"{len(todo)} mutants: {killed} killed, {unreachable} out of reach, {len(survived)} survived")
    for s in survived:
        print(f"  survived: {s}")
    return 0 if not survived else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Writes the table "obligation -> tests" of docs/authoring.md from the validator's list of tests.

docs/authoring.md defines each obligation under a heading `#### O-name`; one that the validator
cannot check says so on a line "Not checkable: why". Each line of `trelvo-host validate --list`
ends with the ids of the obligations the test checks, in brackets:

    1 load              loads alone, ... [O-imports O-export]

    obligations_doc.py LIST            rewrite the table in docs/authoring.md
    obligations_doc.py --check LIST    fail if an obligation has no test and is not marked as not
                                       checkable, if a test names no obligation or one the page
                                       does not define, or if the page's table is not what the list
                                       gives

LIST is a file holding the output of `trelvo-host validate --list` ("-" for standard input).
"""

import re
import sys
from pathlib import Path

PAGE = Path(__file__).resolve().parent.parent / "docs" / "authoring.md"
BEGIN, END = "<!-- obligations-table:begin -->", "<!-- obligations-table:end -->"


def obligations_of(page):
    """{id: reason it cannot be checked, or None}, in the page's order."""
    found, current, reading = {}, None, False
    for line in page.split("\n"):
        m = re.match(r"^#### (O-[a-z0-9-]+)\s*$", line)
        if m:
            current, reading = m.group(1), False
            found[current] = None
        elif line.startswith("#"):
            current, reading = None, False
        elif current and line.startswith("Not checkable:"):
            found[current], reading = line[len("Not checkable:"):].strip(), True
        elif reading and line.strip() and not re.match(r"^(Slots|Why|How):", line):
            found[current] += " " + line.strip()
        else:
            reading = False
    return found


def tests_of(listing, errors):
    """[(test, [ids])] from the validator's list."""
    tests = []
    for line in listing.split("\n"):
        if not line.strip():
            continue
        m = re.match(r"^(\d) (\S+) .*?(?:\[([^\]]*)\])?$", line)
        if not m:
            errors.append(f"not a line of validate --list: {line!r}")
            continue
        ids = (m.group(3) or "").split()
        if not ids:
            errors.append(f"the test {m.group(2)} names no obligation")
        tests.append((m.group(2), ids))
    return tests


def table(obligations, tests):
    by_id = {o: [] for o in obligations}
    for name, ids in tests:
        for i in ids:
            if i in by_id:
                by_id[i].append(name)
    lines = ["| obligation | checked by |", "|---|---|"]
    for o, reason in obligations.items():
        anchor = o.lower()
        cell = ", ".join(f"`{t}`" for t in by_id[o]) if by_id[o] else f"not checkable: {reason}"
        lines.append(f"| [{o}](#{anchor}) | {cell} |")
    return "\n".join(lines)


def main(argv):
    check = argv[:1] == ["--check"]
    args = argv[1:] if check else argv
    if len(args) != 1:
        print(__doc__.strip().split("\n\n")[-2])
        return 2
    listing = sys.stdin.read() if args[0] == "-" else Path(args[0]).read_text()
    page = PAGE.read_text()
    errors = []
    obligations = obligations_of(page)
    tests = tests_of(listing, errors)
    named = set()
    for name, ids in tests:
        for i in ids:
            named.add(i)
            if i not in obligations:
                errors.append(f"the test {name} names {i}, which docs/authoring.md does not define")
    for o, reason in obligations.items():
        if o not in named and reason is None:
            errors.append(f"{o} has no test and is not marked as not checkable")
        if o in named and reason is not None:
            errors.append(f"{o} is marked as not checkable, yet a test names it")
    if BEGIN not in page or END not in page:
        errors.append(f"docs/authoring.md has no {BEGIN} ... {END}")
        print("\n".join(errors))
        return 1
    head, rest = page.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    new_page = head + BEGIN + "\n" + table(obligations, tests) + "\n" + END + tail
    if check:
        if new_page != page:
            errors.append("the table of docs/authoring.md differs from validate --list: run "
                          "scripts/obligations_doc.py on its output")
        print("\n".join(errors) if errors else f"{len(obligations)} obligations, each checked or marked")
        return 1 if errors else 0
    if errors:
        print("\n".join(errors))
        return 1
    PAGE.write_text(new_page)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env bash
# Every obligation of docs/authoring.md is checked by a test of the validator or marked as not
# checkable, every test names obligations the page defines, and the page's table is what the
# validator's list gives; the check itself finds each of those faults.
. "$(dirname "$0")/../e2e_lib.sh" "$1"
script=$here/../../scripts/obligations_doc.py

host validate --list >list.txt
python3 "$script" --check list.txt >check.txt || fail "obligations: $(cat check.txt)"

# Each fault of the list, made from the true one: what the check must say.
first_test=$(awk 'NR == 1 { print $2 }' list.txt)
only_check=$(python3 - list.txt <<'PY'
import re, sys
from collections import Counter
lines = open(sys.argv[1]).read().split("\n")
counts = Counter(i for l in lines for i in re.findall(r"O-[a-z0-9-]+", l))
print(next(i for i, n in counts.items() if n == 1))
PY
)
while IFS='|' read -r says edit; do
  sed -E "$edit" list.txt >broken.txt
  if python3 "$script" --check broken.txt >check.txt; then fail "the check passes a list where $says"; fi
  grep -q -- "$says" check.txt || fail "'$says' not in: $(cat check.txt)"
done <<TABLE
the test $first_test names no obligation|1s/ \[[^]]*\]$//
names O-nosuch, which docs/authoring.md does not define|1s/\]$/ O-nosuch]/
$only_check has no test and is not marked as not checkable|s/$only_check ?//
TABLE

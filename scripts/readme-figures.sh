# Sourced by the scripts that measure what README.md reports: each writes its figures into the
# README itself, between the marker lines <!-- NAME:begin --> and <!-- NAME:end -->, so that a
# figure changes with the run that measured it and never goes stale by hand.

# write_readme_figures README NAME TEXT: replaces what stands between the markers NAME with TEXT.
# A README without the markers is left alone, with a warning.
write_readme_figures() {
  local readme=$1 name=$2 text=$3
  local begin="<!-- $name:begin -->" end="<!-- $name:end -->"
  if ! grep -qF "$begin" "$readme" || ! grep -qF "$end" "$readme"; then
    echo "$readme has no $begin ... $end markers: its figures are not written" >&2
    return 0
  fi
  local tmp
  tmp=$(mktemp)
  TEXT=$text awk -v begin="$begin" -v end="$end" '
    $0 == begin { print; print ENVIRON["TEXT"]; skip = 1; next }
    $0 == end { skip = 0 }
    !skip { print }
  ' "$readme" >"$tmp"
  cat "$tmp" >"$readme"
  rm -f "$tmp"
}

# "2026-12-25 21:04 UTC, 15 cores (nproc), load average 3.54": when and where a figure was measured.
run_record() {
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores (nproc), load average $(cut -d' ' -f1 /proc/loadavg)"
}

# "134 930": a count with its thousands apart, as the README writes them.
group_digits() {
  echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/ &/;ta'
}

#!/usr/bin/env bash
# Makes the release package: the files given, in that order, then SHA256SUMS with their SHA-256
# sums, in one zip archive whose bytes depend on nothing but the files' contents.
#   make-package.sh OUT.zip FILE...
# Fixed: the order of the entries, their times (the one below, stored as UTC), their modes
# (0644), no directory entries and no extra fields (owner ids, Unix times).
set -euo pipefail
out=$(realpath -m "$1")
shift
time='2000-01-01 00:00:00 UTC'

stage=$out.stage
rm -rf "$stage" "$out" "$out.part"
mkdir -p "$stage"
names=()
for file in "$@"; do
  name=$(basename "$file")
  cp "$file" "$stage/$name"
  names+=("$name")
done
(cd "$stage" && sha256sum -- "${names[@]}" > SHA256SUMS)
names+=(SHA256SUMS)

chmod 0644 "$stage"/*
touch -d "$time" "$stage"/*
(cd "$stage" && TZ=UTC zip -q -X -D "$out.part" "${names[@]}")
mv "$out.part" "$out"
rm -rf "$stage"

#!/usr/bin/env bash
# Makes a package: the files given, in that order, then SHA256SUMS with their SHA-256 sums, in one
# zip archive whose bytes depend on nothing but the files' contents.
#   make-package.sh OUT.zip FILE|PATH=FILE...
# A FILE goes in under its own name, PATH=FILE under the relative PATH (bin/trelvo-host.exe).
# Fixed: the order of the entries, their times (the one below, stored as UTC), their modes
# (0755 for a shell script, 0644 else), no directory entries and no extra fields (owner ids,
# Unix times).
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
  case $file in *=*) name=${file%%=*} file=${file#*=} ;; esac
  mkdir -p "$stage/$(dirname "$name")"
  cp "$file" "$stage/$name"
  names+=("$name")
done
(cd "$stage" && sha256sum -- "${names[@]}" > SHA256SUMS)
names+=(SHA256SUMS)

for name in "${names[@]}"; do
  case $name in *.sh) chmod 0755 "$stage/$name" ;; *) chmod 0644 "$stage/$name" ;; esac
  touch -d "$time" "$stage/$name"
done
(cd "$stage" && TZ=UTC zip -q -X -D "$out.part" "${names[@]}")
mv "$out.part" "$out"
rm -rf "$stage"

#!/usr/bin/env bash
# Checks that the release is reproducible: clean builds of the same sources, in folders of
# other names and depths, give the release DLL, the package and the author's kit byte for byte
# the same.
#   check-reproducible.sh                    the commit checked out: two copies of it (git
#                                            archive HEAD), each built clean, compared
#   check-reproducible.sh --against BUILD    the working tree's files (those git tracks or would
#                                            add) copied elsewhere, built clean, and compared with
#                                            BUILD/release: the test command's form
# Only the release targets are built (the DLL, stripped, the zip, the kit), configured as
# scripts/build.sh configures the product. (The unstripped DLL of bin/ is the same only from one
# source folder: its symbol table holds names that clang's MSVC target derives from the path of
# the file it compiles.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# build_release SOURCE BUILD: a clean build of the release from SOURCE into BUILD.
build_release() {
  rm -rf "$2"
  cmake -S "$1" -B "$2" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$1/cmake/toolchain-mingw-i686.cmake" >"$2.log" 2>&1 &&
    cmake --build "$2" --target zelkin_release zelkin_kit -j "$(nproc)" >>"$2.log" 2>&1 || {
    cat "$2.log" >&2
    echo "check-reproducible: the build in $2 failed" >&2
    return 1
  }
}

# compare A B: the release of build tree B against that of A, file by file.
compare() {
  local failed=0 name
  for name in release/dsp_zelkin.dll "release/$(cat "$1/release/package-name")" "release/$(cat "$1/release/kit-name")"; do
    if cmp -s "$1/$name" "$2/$name"; then
      echo "same:    $name, $(stat -c %s "$1/$name") bytes, sha256 $(sha256sum <"$1/$name" | cut -c1-64)"
    else
      echo "DIFFERS: $name ($1 against $2; first difference: $(cmp "$1/$name" "$2/$name" 2>&1 | sed 's/.*: //'))"
      failed=1
    fi
  done
  return "$failed"
}

start=$(date +%s)
if [ "${1:-}" = --against ]; then
  reference=$(cd "$2" && pwd)
  [ -f "$reference/release/dsp_zelkin.dll" ] && [ -f "$reference/release/$(cat "$reference/release/kit-name")" ] || {
    echo "check-reproducible: $reference/release holds no release; build it first" >&2
    exit 1
  }
  # A folder of this run's own (two test commands may share a tree); kept when the check fails.
  work=$(mktemp -d "$reference/reproducible.XXXXXX")
  source=$work/copy/of-the-sources
  mkdir -p "$source"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"
  done | tar --null -T - -cf -) | tar -xf - -C "$source"
  build_release "$source" "$work/other-build"
  compare "$reference" "$work/other-build" || {
    echo "check-reproducible: the other build is kept in $work/other-build" >&2
    exit 1
  }
  rm -rf "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "check-reproducible: the working tree has changes; they are not part of this check of HEAD" >&2
  fi
  mkdir -p "$work/one/src" "$work/second/deeper/source"
  git -C "$root" archive HEAD | tar -xf - -C "$work/one/src"
  git -C "$root" archive HEAD | tar -xf - -C "$work/second/deeper/source"
  echo "building $(git -C "$root" rev-parse --short HEAD) twice, clean"
  build_release "$work/one/src" "$work/one/build"
  build_release "$work/second/deeper/source" "$work/second/build-b"
  compare "$work/one/build" "$work/second/build-b"
  # The full check's time, into README.md as a record of this run (the test's form writes nothing
  # into the source tree).
  . "$root/scripts/readme-figures.sh"
  write_readme_figures "$root/README.md" reproducible-check \
    "$(($(date +%s) - start)) s in the last run ($(run_record))."
fi
echo "reproducible: checked in $(($(date +%s) - start)) s"

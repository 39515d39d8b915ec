#!/usr/bin/env bash
# Makes the release a user installs: dist/dsp_zelkin-VERSION.zip (the stripped DLL, README.txt,
# SHA256SUMS) with its SHA-256 sum beside it in dist/dsp_zelkin-VERSION.zip.sha256; then checks
# the package as a user's machine sees it: unpacked into the empty components folder of a
# player's folder in a fresh Wine prefix, where the MSVC-convention host of the tests loads the
# DLL with a plain LoadLibraryW and runs its cases, every effect among them.
# Makes the author's kit too, dist/trelvo-kit-VERSION.zip (kit/README.md), with its sum beside it,
# and checks it as an author meets it (tests/kit/kit_check.sh): unpacked into an empty folder, a
# fresh prefix, the template built on its headers alone, it and the release DLL validated.
# Builds what it needs of the product tree (BUILD_DIR, default build) first. Writes the sizes
# and its own time into README.md (between its package-figures markers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
dist=$root/dist
. "$root/scripts/readme-figures.sh"
start=$(date +%s)

"$root/scripts/install-deps.sh"
if [ -n "$(git -C "$root" status --porcelain 2>/dev/null)" ]; then
  echo "package: the working tree has changes that no commit holds; this package is not of a commit" >&2
fi
ZELKIN_SKIP_NATIVE=1 ZELKIN_WIN32_TARGETS="zelkin_release zelkin_stand_in_shared msvc_host zelkin_kit" BUILD_DIR=$build \
  "$root/scripts/build.sh"

release=$build/win32/release
name=$(cat "$release/package-name")
kit=$(cat "$release/kit-name")
mkdir -p "$dist"
for zip in "$name" "$kit"; do
  cp "$release/$zip" "$dist/$zip"
  (cd "$dist" && sha256sum "$zip" >"$zip.sha256")
done

# The check, in a prefix made for it and removed after it.
check=$build/package-check
rm -rf "$check"
mkdir -p "$check"
status=0
(
  . "$root/scripts/wine-session.sh"
  zelkin_wine_start "$check"
  player=$WINEPREFIX/drive_c/Program\ Files/Trelvo
  mkdir -p "$player/components"
  unzip -q "$dist/$name" -d "$player/components"
  echo "unpacked into C:\\Program Files\\Trelvo\\components: $(cd "$player/components" && ls | tr '\n' ' ')"
  (cd "$player/components" && sha256sum --quiet -c SHA256SUMS)
  # The player's own folder holds its helper library.
  cp "$build/win32/bin/shared.dll" "$player/shared.dll"
  ZELKIN_WINE_RUN=wine bash "$root/tests/msvc_host/run.sh" "$build/win32" "$player/components/dsp_zelkin.dll" \
    "$player/shared.dll"
) || status=$?
rm -rf "$check"
if [ "$status" != 0 ]; then
  echo "package: FAILED: $dist/$name does not pass the check (status $status)" >&2
  exit 1
fi
bash "$root/tests/kit/kit_check.sh" "$dist/$kit" "$release/dsp_zelkin.dll" "$build" || {
  echo "package: FAILED: $dist/$kit does not pass the check" >&2
  exit 1
}

echo "package: $dist/$name ($(stat -c %s "$dist/$name") bytes; dsp_zelkin.dll $(stat -c %s "$release/dsp_zelkin.dll") bytes)"
echo "sha256:  $(cut -c1-64 "$dist/$name.sha256")"
echo "kit:     $dist/$kit ($(stat -c %s "$dist/$kit") bytes), sha256 $(cut -c1-64 "$dist/$kit.sha256")"

# The sizes depend on the sources alone (the build is reproducible); the time on the machine,
# so it is written as a record of this run.
write_readme_figures "$root/README.md" package-figures "| file | bytes |
|---|---|
| \`build/win32/bin/dsp_zelkin.dll\` (symbols, debugging sections of the runtime) | $(group_digits "$(stat -c %s "$build/win32/bin/dsp_zelkin.dll")") |
| \`build/win32/release/dsp_zelkin.dll\`, the one a user installs | $(group_digits "$(stat -c %s "$release/dsp_zelkin.dll")") |
| \`dist/$name\` | $(group_digits "$(stat -c %s "$dist/$name")") |
| \`dist/$kit\`, the author's kit | $(group_digits "$(stat -c %s "$dist/$kit")") |

The last run of \`scripts/package.sh\` took $(($(date +%s) - start)) s, the build included ($(run_record))."

#!/usr/bin/env bash
# Checks the author's kit as a user meets it: unpacked into an empty folder, a fresh Wine prefix
# with the null display driver, no build tree. The files are the kit's and their sums hold; the
# host imports no GCC runtime DLL and no file names the build's folders; the template builds on the
# kit's headers alone by the line it gives (and by clang's MSVC target) and passes validate
# --strict at level 5; so does the release DLL, from the kit's trelvo-host.exe.
#   kit_check.sh KIT.zip RELEASE_DLL [BUILD_DIR]   (BUILD_DIR: a folder no file may name)
set -euo pipefail
kit_zip=$(realpath "$1")
release_dll=$(realpath "$2")
build_dir=${3:+$(realpath "$3")}
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trelvo-kit.XXXXXX")
export WINEPREFIX=$scratch/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset WINEPATH
trap '{ wineserver -k; wineserver -w; } >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
guard() { timeout --kill-after=10 120 "$@"; }

kit=$scratch/unpacked/trelvo-kit
mkdir -p "$kit"
cd "$kit"
unzip -q "$kit_zip"
sha256sum --quiet -c SHA256SUMS || fail "SHA256SUMS does not hold"
expected="README.md bin/shared.dll bin/trelvo-host.exe bin/wine-launch.sh docs/authoring.md docs/interface.md include/trelvo/helpers.hpp include/trelvo/trelvo.h SHA256SUMS template/template_gain.c"
files=$(find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$files" = "$(tr ' ' '\n' <<<"$expected" | sort | tr '\n' ' ')" ] || fail "the kit holds: $files"
[ -x bin/wine-launch.sh ] || fail "bin/wine-launch.sh is not executable"
echo "unpacked: $files($(stat -c %s "$kit_zip") bytes)"

imports=$(i686-w64-mingw32-objdump -p bin/trelvo-host.exe | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
case $imports in *libgcc* | *libstdc* | *libwinpthread*) fail "trelvo-host.exe imports $imports" ;; esac
echo "trelvo-host.exe imports: $imports"
for folder in "$root" $build_dir; do
  if grep -rlaF "$folder" . >/dev/null; then fail "$(grep -rlaF "$folder" . | head -n 1) names $folder"; fi
done

# The build line, as the template and the README give it.
line=$(sed -n 's/^ \*   \(i686-w64-mingw32-gcc .*\)$/\1/p' template/template_gain.c)
[ -n "$line" ] || fail "the template gives no build line"
grep -qxF "$line" README.md || fail "README.md does not give the template's build line: $line"
(eval "$line") || fail "the template does not build: $line"
M=$root/tests/kit/msvc_crt
clang --target=i686-pc-windows-msvc -std=c11 -O2 -Wall -Wextra -Werror -I "$M" -I include -c template/template_gain.c \
  -o "$scratch/template.obj" && clang --target=i686-pc-windows-msvc -c "$M/fltused.c" -o "$scratch/fltused.obj" &&
  llvm-dlltool -m i386 -d "$M/msvcrt.def" -l "$scratch/msvcrt.lib" &&
  lld-link /nologo /dll /noentry /nodefaultlib /machine:x86 /out:template_gain_msvc.dll "$scratch/template.obj" \
    "$scratch/fltused.obj" "$scratch/msvcrt.lib" || fail "the template does not build with clang's MSVC target"

guard wineboot -i </dev/null >/dev/null 2>&1 || fail "wineboot -i in a fresh prefix"
guard wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || fail "the null driver"
{ wineserver -k; wineserver -w; } >/dev/null 2>&1 || true

# validate DLL WHERE: --strict at level 5 from the folder WHERE, through the kit's launcher.
validate() {
  local status=0
  (cd "$2" && guard "$kit/bin/wine-launch.sh" "$kit/bin/trelvo-host.exe" validate "$1" --strict --level 5 --seed 5) \
    >"$scratch/report.txt" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "validate $1: status $status: $(cat "$scratch/report.txt")"
  grep -E '^[0-9]+ passed, 0 with warnings, 0 failed, 0 skipped' "$scratch/report.txt" ||
    fail "validate $1: $(tail -n 3 "$scratch/report.txt")"
}
mkdir -p "$scratch/elsewhere"
validate template_gain.dll "$kit"
validate "$kit/template_gain_msvc.dll" "$scratch/elsewhere"
cp "$release_dll" "$scratch/elsewhere/"
validate "$(basename "$release_dll")" "$scratch/elsewhere"
echo "kit: checked as a user meets it"

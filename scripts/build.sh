#!/usr/bin/env bash
# Configures and builds both configurations into BUILD_DIR (default: build).
#   build/win32   the product, cross-compiled for 32-bit Windows
#   build/native  the portable core under the sanitizers
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=$(nproc)

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

if [ ! -f "$build/win32/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build/win32" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
fi
if [ "${ZELKIN_SKIP_NATIVE:-0}" != 1 ] && [ ! -f "$build/native/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build/native" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$build/win32" -j "$jobs"
if [ "${ZELKIN_SKIP_NATIVE:-0}" != 1 ]; then
  cmake --build "$build/native" -j "$jobs"
fi

# One ctest run over both trees gives one summary.
{
  echo '# Runs the tests of both configurations.'
  echo 'subdirs("win32")'
  if [ "${ZELKIN_SKIP_NATIVE:-0}" != 1 ]; then echo 'subdirs("native")'; fi
} > "$build/CTestTestfile.cmake"

#!/usr/bin/env bash
# Configures and builds both configurations into BUILD_DIR (default: build).
#   build/win32   the product, cross-compiled for 32-bit Windows
#   build/native  the portable core under the sanitizers
#   build/fuzz    the native configuration again, with clang: the libFuzzer targets of fuzz/
# ZELKIN_SKIP_NATIVE=1 builds the product only; ZELKIN_SKIP_FUZZ=1 leaves the fuzz tree out;
# ZELKIN_WIN32_TARGETS="A B" builds only those targets of the product tree.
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
fuzz=no
if [ "${ZELKIN_SKIP_NATIVE:-0}" != 1 ] && [ "${ZELKIN_SKIP_FUZZ:-0}" != 1 ] && [ -f "$root/fuzz/CMakeLists.txt" ]; then
  fuzz=yes
fi
if [ "$fuzz" = yes ] && [ ! -f "$build/fuzz/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELKIN_FUZZ=ON >/dev/null
fi
targets=()
for t in ${ZELKIN_WIN32_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build/win32" -j "$jobs" "${targets[@]}"
if [ "${ZELKIN_SKIP_NATIVE:-0}" != 1 ]; then
  cmake --build "$build/native" -j "$jobs"
fi
if [ "$fuzz" = yes ]; then
  cmake --build "$build/fuzz" -j "$jobs"
fi

# One ctest run over every tree gives one summary.
{
  echo '# Runs the tests of every build tree.'
  echo 'subdirs("win32")'
  if [ "${ZELKIN_SKIP_NATIVE:-0}" != 1 ]; then echo 'subdirs("native")'; fi
  if [ "$fuzz" = yes ]; then echo 'subdirs("fuzz")'; fi
} > "$build/CTestTestfile.cmake"

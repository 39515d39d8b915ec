#!/usr/bin/env bash
# The benchmarks, each figure beside the limit it is measured against in the same run:
#   1. bench_zelkin: the product (PE32 under Wine), the built DLL driven through its interfaces;
#   2. bench_zelkin_native: the same cases on the portable core with Google Benchmark, built
#      without the sanitizers in build/native-bench (Release);
#   3. scripts/bench-end-to-end.sh: trelvo-host process against cp, sox and one run per file.
#   scripts/bench.sh                 all three
#   scripts/bench.sh --no-end-to-end the first two
# A step that fails stops the script with a line that names it.
set -Eeuo pipefail
trap 'echo "bench: stopped: \"$BASH_COMMAND\" failed with status $? (line $LINENO)" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build

end_to_end=yes
for arg in "$@"; do
  case "$arg" in
    --no-end-to-end) end_to_end=no ;;
    *) echo "usage: scripts/bench.sh [--no-end-to-end]" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh"
ZELKIN_SKIP_NATIVE=1 "$root/scripts/build.sh" >/dev/null

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
tree=$build/native-bench
if [ ! -f "$tree/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$tree" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DZELKIN_SANITIZE=OFF >/dev/null
fi
cmake --build "$tree" -j "$(nproc)" --target bench_zelkin_native >/dev/null

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores;" \
     "$(wine --version 2>/dev/null || echo wine)"
(
  . "$root/scripts/wine-session.sh"
  zelkin_wine_start "$build/win32"
  echo
  echo "== bench_zelkin: the built DLL under Wine"
  cd "$build/win32/bin"
  "$build/win32/wine-run.sh" ./bench_zelkin.exe </dev/null
)
echo
echo "== bench_zelkin_native: the portable core, Google Benchmark"
(cd "$tree/bin" && ./bench_zelkin_native --benchmark_color=false)

if [ "$end_to_end" = yes ]; then
  echo
  "$root/scripts/bench-end-to-end.sh"
fi

#!/usr/bin/env bash
# The packed sample conversions call nothing per sample: on i686 some builtins and 64-bit
# divisions become calls into the compiler's runtime (__popcountsi2, __udivdi3, ...). The only
# calls in the object are the one for the sample size and the jumps to the per-sample code for
# the last few samples, once per call.
#   bash pcm_convert_calls_test.sh BUILD_DIR      (BUILD_DIR: the win32 build tree)
set -euo pipefail
build=$(cd "$1" && pwd)
object=$(find "$build/player" -name 'pcm_convert.cpp.obj' | head -n 1)
[ -n "$object" ] || { echo "FAIL: no pcm_convert.cpp.obj under $build/player" >&2; exit 1; }
calls=$(i686-w64-mingw32-objdump -dr "$object" | grep -A1 -E '\scall\s' | grep -oE '(DISP32|R_386_PC32)\s+\S+' | awk '{print $2}' | sort -u)
unexpected=$(printf '%s\n' "$calls" | grep -v -x -e '' -e '__Z19bytes_per_sample_of15sample_encoding' || true)
if [ -n "$unexpected" ]; then
  echo "FAIL: the conversions call $unexpected" >&2
  exit 1
fi
echo "calls: ${calls:-none}"

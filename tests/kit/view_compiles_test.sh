#!/usr/bin/env bash
# The outside view (kit/include/trelvo/trelvo.h) compiles as C11 and C++17 with mingw-w64's GCC
# and clang's MSVC target without a warning, includes nothing but the compiler's own headers, and
# the template compiles on it with both C compilers, warnings as errors; so do the C++ helpers
# (helpers.hpp), which include the view alone, with both C++ compilers.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
view=$root/kit/include/trelvo/trelvo.h
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

includes=$(grep -E '^\s*#\s*include' "$view" | sed -E 's/.*[<"](.*)[>"].*/\1/' | sort | tr '\n' ' ')
[ "$includes" = "stdbool.h stddef.h stdint.h " ] || fail "trelvo.h includes $includes"
includes=$(grep -E '^\s*#\s*include' "$root/kit/include/trelvo/helpers.hpp" | tr '\n' ' ')
[ "$includes" = '#include "trelvo/trelvo.h" ' ] || fail "helpers.hpp includes $includes"

warnings=(-Wall -Wextra -pedantic -Wconversion -Wshadow -Wcast-qual -Werror)
printf '#include "trelvo/trelvo.h"\nint trelvo_view_compiles;\n' >"$scratch/view.c"
cp "$scratch/view.c" "$scratch/view.cpp"
printf '#include "trelvo/helpers.hpp"\nint trelvo_helpers_compile;\n' >"$scratch/helpers.cpp"
msvc=(clang --target=i686-pc-windows-msvc)
while IFS='|' read -r what compiler standard source; do
  if $compiler "-std=$standard" "${warnings[@]}" -I "$root/kit/include" -c "$scratch/$source" -o "$scratch/out.o" \
    >"$scratch/log" 2>&1; then
    echo "ok   $what"
  else
    fail "$what: $(cat "$scratch/log")"
  fi
done <<ROWS
C11, mingw-w64 GCC|i686-w64-mingw32-gcc|c11|view.c
C++17, mingw-w64 G++|i686-w64-mingw32-g++|c++17|view.cpp
C11, clang MSVC target|${msvc[*]}|c11|view.c
C++17, clang MSVC target|${msvc[*]} -x c++|c++17|view.cpp
C++17 helpers, mingw-w64 G++|i686-w64-mingw32-g++|c++17|helpers.cpp
C++17 helpers, clang MSVC target|${msvc[*]} -x c++|c++17|helpers.cpp
ROWS

template=$root/kit/template/template_gain.c
i686-w64-mingw32-gcc -std=c11 "${warnings[@]}" -I "$root/kit/include" -c "$template" -o "$scratch/t.o" \
  >"$scratch/log" 2>&1 && echo "ok   the template, mingw-w64 GCC" || fail "the template with GCC: $(cat "$scratch/log")"
"${msvc[@]}" -std=c11 "${warnings[@]}" -I "$root/tests/kit/msvc_crt" -I "$root/kit/include" -c "$template" \
  -o "$scratch/t.obj" >"$scratch/log" 2>&1 && echo "ok   the template, clang MSVC target" ||
  fail "the template with clang's MSVC target: $(cat "$scratch/log")"
exit "$failed"

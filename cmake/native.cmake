# The portable core, built for this machine; under the sanitizers unless ZELKIN_SANITIZE is OFF
# (the benchmark tree of scripts/bench.sh). The fuzz tree always has them.
option(ZELKIN_SANITIZE "build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
if(ZELKIN_SANITIZE OR ZELKIN_FUZZ)
  set(ZELKIN_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(ZELKIN_FUZZ)
    # Coverage for libFuzzer in every object; the fuzz targets link the fuzzer's own main.
    list(APPEND ZELKIN_SANITIZERS -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${ZELKIN_SANITIZERS})
  add_link_options(${ZELKIN_SANITIZERS})
endif()

if(NOT ZELKIN_FUZZ)
  find_package(GTest REQUIRED)
endif()
find_package(Threads REQUIRED)

function(zelkin_platform_core target)
endfunction()

set(ZELKIN_TEST_PLATFORM_LIBS Threads::Threads)

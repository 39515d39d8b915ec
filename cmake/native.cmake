# The portable core, built for this machine; under the sanitizers unless ZELKIN_SANITIZE is OFF
# (the benchmark tree of scripts/bench.sh).
option(ZELKIN_SANITIZE "build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
if(ZELKIN_SANITIZE)
  set(ZELKIN_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${ZELKIN_SANITIZERS})
  add_link_options(${ZELKIN_SANITIZERS})
endif()

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

function(zelkin_platform_core target)
endfunction()

set(ZELKIN_TEST_PLATFORM_LIBS Threads::Threads)

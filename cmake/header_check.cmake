# Every header compiles on its own: one generated source per header, built with the tree, so
# that a header that needs another included first fails the build.

function(zelkin_header_check)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/foundation/*.h ${CMAKE_SOURCE_DIR}/services/*.h ${CMAKE_SOURCE_DIR}/module/*.h
       ${CMAKE_SOURCE_DIR}/config/*.h ${CMAKE_SOURCE_DIR}/audio/*.h ${CMAKE_SOURCE_DIR}/effects/*.h
       ${CMAKE_SOURCE_DIR}/ui/*.h ${CMAKE_SOURCE_DIR}/host/*.h ${CMAKE_SOURCE_DIR}/boundary/*.h
       ${CMAKE_SOURCE_DIR}/player/*.h ${CMAKE_SOURCE_DIR}/tests/*.h ${CMAKE_SOURCE_DIR}/bench/*.h
       ${CMAKE_SOURCE_DIR}/fuzz/*.h)
  set(sources)
  foreach(header IN LISTS headers)
    # Code of the other configuration, and the host and C runtime stand-ins of clang's MSVC target.
    if(header MATCHES "^tests/msvc_host/" OR header MATCHES "^tests/kit/")
      continue()
    endif()
    if(ZELKIN_CONFIG STREQUAL win32)
      if(header MATCHES "/native/" OR header MATCHES "^fuzz/")
        continue()
      endif()
    elseif(header MATCHES "/win32/" OR header MATCHES "^player/" OR header MATCHES "^tests/host_side/"
           OR header MATCHES "^tests/support/host/"
           OR header STREQUAL "boundary/common/thread_flag.h")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${header}" id)
    set(source ${CMAKE_BINARY_DIR}/header_check/${id}.cpp)
    set(text "#include \"${header}\"\n")
    if(EXISTS ${source})
      file(READ ${source} old)
    else()
      set(old "")
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${source} "${text}")
    endif()
    list(APPEND sources ${source})
  endforeach()
  add_library(zelkin_header_check OBJECT ${sources})
  target_include_directories(zelkin_header_check PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(zelkin_header_check PRIVATE ${ZELKIN_WARNINGS} -Wno-conversion)
  target_link_libraries(zelkin_header_check PRIVATE GTest::gtest GTest::gmock)
  if(TARGET benchmark::benchmark)
    target_link_libraries(zelkin_header_check PRIVATE benchmark::benchmark)
  endif()
endfunction()

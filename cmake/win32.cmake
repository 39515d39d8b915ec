# The product configuration: PE32 binaries, run under Wine.

# Keep IEEE single and double rounding: no x87 extended precision.
add_compile_options(-msse2 -mfpmath=sse)
# The programs of this tree share one C++ runtime DLL, copied beside them; the component and the
# stand-in shared.dll link theirs in (no exception of GCC's crosses their boundary).

include(${CMAKE_CURRENT_LIST_DIR}/msvc.cmake)

# Every target binary runs through a wrapper that selects this tree's private prefix.
set(ZELKIN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(ZELKIN_WINE_LAUNCH ${CMAKE_SOURCE_DIR}/player/launcher/wine-launch.sh)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-emulator.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# Copy the shared runtime beside every binary of bin/.
function(zelkin_find_runtime_dll name out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    set(path /usr/i686-w64-mingw32/lib/${name})
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "runtime DLL ${name} not found")
  endif()
  file(REAL_PATH "${path}" path)
  if(path MATCHES "win32")
    message(FATAL_ERROR "${name} resolved to the win32-threads runtime: ${path}")
  endif()
  set(${out} ${path} PARENT_SCOPE)
endfunction()
foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  zelkin_find_runtime_dll(${dll} path)
  file(COPY ${path} DESTINATION ${CMAKE_BINARY_DIR}/bin)
endforeach()

# GoogleTest for the target, from the machine's sources.
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Import library of the host's helper library, made from our own .def file. dlltool names the
# library's symbols after the output path it is given: run it in lib/ with the bare file name, so
# that the DLL's symbols do not depend on where the tree is built.
set(ZELKIN_SHARED_IMPLIB ${CMAKE_BINARY_DIR}/lib/libshared_imports.a)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
add_custom_command(
  OUTPUT ${ZELKIN_SHARED_IMPLIB}
  COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_SOURCE_DIR}/host/shared.def -D shared.dll -l libshared_imports.a
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/lib
  DEPENDS ${CMAKE_SOURCE_DIR}/host/shared.def
  COMMENT "import library for shared.dll")
add_custom_target(zelkin_shared_implib DEPENDS ${ZELKIN_SHARED_IMPLIB})
add_library(zelkin_shared_imports INTERFACE)
add_dependencies(zelkin_shared_imports zelkin_shared_implib)
target_link_libraries(zelkin_shared_imports INTERFACE ${ZELKIN_SHARED_IMPLIB})

# The MSVC-target half of the boundary, linked into the DLL and into this tree's hosts; and what
# it needs of msvcrt.dll that mingw-w64's import library lacks.
zelkin_msvc_object(ZELKIN_MSVC_BOUNDARY_OBJECT ${CMAKE_SOURCE_DIR}/boundary/common/msvc_exceptions.cpp)
add_custom_target(zelkin_msvc_boundary_object DEPENDS ${ZELKIN_MSVC_BOUNDARY_OBJECT})
set(ZELKIN_MSVCRT_EXTRA ${CMAKE_BINARY_DIR}/lib/libmsvcrt_extra.a)
add_custom_command(
  OUTPUT ${ZELKIN_MSVCRT_EXTRA}
  COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_SOURCE_DIR}/boundary/common/msvcrt_extra.def -D msvcrt.dll -l libmsvcrt_extra.a
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/lib
  DEPENDS ${CMAKE_SOURCE_DIR}/boundary/common/msvcrt_extra.def
  COMMENT "import library for msvcrt.dll's C++ frame handler")
add_custom_target(zelkin_msvcrt_extra_implib DEPENDS ${ZELKIN_MSVCRT_EXTRA})
add_library(zelkin_msvcrt_extra INTERFACE)
add_dependencies(zelkin_msvcrt_extra zelkin_msvcrt_extra_implib zelkin_msvc_boundary_object)
target_link_libraries(zelkin_msvcrt_extra INTERFACE ${ZELKIN_MSVCRT_EXTRA})

# The hosts' side of the boundary (trelvo-host, the stand-in shared.dll, the host-side tests).
add_library(zelkin_host_boundary STATIC ${CMAKE_SOURCE_DIR}/boundary/player_side/host_boundary.cpp ${ZELKIN_MSVC_BOUNDARY_OBJECT})
target_include_directories(zelkin_host_boundary PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(zelkin_host_boundary PRIVATE ${ZELKIN_WARNINGS})
target_link_libraries(zelkin_host_boundary PUBLIC zelkin_msvcrt_extra)

function(zelkin_platform_core target)
  add_dependencies(${target} zelkin_shared_implib)
endfunction()

# What a test executable of the module's own code links besides the core (the host objects
# some of them borrow from trelvo-host guard their operations).
set(ZELKIN_TEST_PLATFORM_LIBS zelkin_shared_imports comctl32 zelkin_host_boundary)

foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

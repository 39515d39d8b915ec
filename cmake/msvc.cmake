# Code for clang's MSVC target (i686-pc-windows-msvc): the MSVC x86 C++ convention for
# exceptions, and hosts built the way the player is built. Freestanding: no C or C++ library
# headers; what a file calls of the C runtime or Win32 it declares itself.

find_program(ZELKIN_MSVC_CXX NAMES clang++-14 clang++ REQUIRED)
find_program(ZELKIN_LLD_LINK NAMES lld-link-14 lld-link REQUIRED)
find_program(ZELKIN_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
find_program(ZELKIN_LLVM_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy REQUIRED)

set(ZELKIN_MSVC_FLAGS --target=i686-pc-windows-msvc -ffreestanding -fno-builtin-memcpy -O2 -msse2
    -fms-extensions -fno-stack-protector -mno-stack-arg-probe -Wall -Wextra -Werror -I${CMAKE_SOURCE_DIR})

# zelkin_msvc_object(OUT_VAR SOURCE [extra flags...]): compiles SOURCE for the MSVC target into
# an object file and puts its path in OUT_VAR. The .sxdata section (the safe-handler table of
# MSVC images) is dropped: GNU ld cannot place it, and the images it goes into do not use one.
function(zelkin_msvc_object out source)
  get_filename_component(name ${source} NAME_WE)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
  string(MAKE_C_IDENTIFIER "${rel}" id)
  set(object ${CMAKE_BINARY_DIR}/msvc/${id}.obj)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/msvc
    COMMAND ${ZELKIN_MSVC_CXX} ${ZELKIN_MSVC_FLAGS} ${ARGN} -MD -MF ${object}.d -c ${source} -o ${object}
    COMMAND ${ZELKIN_LLVM_OBJCOPY} --remove-section=.sxdata ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "MSVC-target object ${rel}"
    VERBATIM)
  set(${out} ${object} PARENT_SCOPE)
endfunction()

# zelkin_msvc_import_lib(OUT_VAR DEF_FILE): an import library for lld-link from a .def file
# (stdcall names decorated in the .def, -k takes the decoration off the exported name).
function(zelkin_msvc_import_lib out def)
  get_filename_component(name ${def} NAME_WE)
  set(lib ${CMAKE_BINARY_DIR}/msvc/${name}.lib)
  add_custom_command(
    OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/msvc
    COMMAND ${ZELKIN_LLVM_DLLTOOL} -m i386 -k -d ${def} -l ${lib}
    DEPENDS ${def}
    COMMENT "import library ${name}.lib"
    VERBATIM)
  set(${out} ${lib} PARENT_SCOPE)
endfunction()

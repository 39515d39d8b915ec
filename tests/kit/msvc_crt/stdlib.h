/* The part of the C runtime's stdlib.h that the template uses, for the clang MSVC-target build:
 * no Microsoft SDK here. Imported from msvcrt.dll (msvcrt.def). */
#pragma once
#include <stddef.h>
void* __cdecl malloc(size_t size);
void __cdecl free(void* block);

/* The part of the C runtime's string.h that the template uses, for the clang MSVC-target build:
 * no Microsoft SDK here. Imported from msvcrt.dll (msvcrt.def). */
#pragma once
#include <stddef.h>
int __cdecl memcmp(const void* a, const void* b, size_t size);
void* __cdecl memcpy(void* to, const void* from, size_t size);
char* __cdecl strncpy(char* to, const char* from, size_t size);

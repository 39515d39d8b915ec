// A DLL of other hands, built as the player's own DLLs are (Microsoft's conventions, msvcrt.dll):
// its export fails with an exception of a class of its own, which no host can know.

#include "tests/msvc_host/platform.h"

// What the compiler's type descriptors refer to, as in the host (main.cpp).
asm(".data\n.globl \"??_7type_info@@6B@\"\n\"??_7type_info@@6B@\":\n.long 0\n.text\n");

struct foreign_failure {
  int code;
};

extern "C" __declspec(dllexport) void __cdecl foreign_fail(int code) { throw foreign_failure{code}; }

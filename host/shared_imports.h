#pragma once
// Functions of the host's helper library shared.dll, imported by name (C calling convention,
// undecorated names).

#include <cstdint>

// The window handle as windows.h declares it (STRICT handles: a pointer to a struct of that
// name), declared here rather than taken from foundation/platform_types.h: foundation includes
// this header, and this header includes nothing of the module's folders.
struct HWND__;
typedef HWND__* HWND;

namespace corvil {
class string_base;
}
namespace dialog_helper {
struct modal_record;
}

#if defined(_WIN32)
#define ZELKIN_SHARED_IMPORT __declspec(dllimport)
#else
#define ZELKIN_SHARED_IMPORT
#endif

extern "C" {
// Shows UTF-8 text in a dialog's control.
// [dialog-thread] [borrows dialog, text] throws: any
ZELKIN_SHARED_IMPORT int uSetDlgItemText(HWND dialog, uint32_t control_id, const char* text);
// Puts the system's text for a nonzero code into `out` (empty on entry) and returns nonzero;
// returns 0 when the system has no text for it.
// [any-thread] [fills out] throws: std::bad_alloc, any
ZELKIN_SHARED_IMPORT int uFormatSystemErrorMessage(corvil::string_base& out, uint32_t code);
// Registers an open modal dialog with the host on the first call, unregisters on the second.
// [dialog-thread] [keeps record until second call] throws: any
ZELKIN_SHARED_IMPORT void ModalDialog_Switch(dialog_helper::modal_record* record);
}

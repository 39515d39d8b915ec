#pragma once
// UTF-8 and the system's error texts, for paths, arguments and messages.

#include <string>

#include "foundation/platform_types.h"

std::string to_utf8(const std::wstring& wide);
std::wstring from_utf8(const std::string& utf8);
// The system's text for a Win32 error code, without its final full stop; "error N" if it has none.
std::string system_message(DWORD code);

#pragma once
// Checks that a file is a 32-bit Windows DLL before it is loaded, so that a WAV file, a program
// or a 64-bit DLL gets a reason instead of running as one.

#include <string>

// host_error "cannot load component NAME: REASON" when `path` is missing, a folder or not a
// 32-bit DLL; `name` is how the user wrote it.
void check_component_file(const std::wstring& path, const std::string& name);

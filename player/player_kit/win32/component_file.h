#pragma once
// Checks that a file is a 32-bit Windows DLL before it is loaded, so that a WAV file, a program
// or a 64-bit DLL gets a reason instead of running as one.

#include <string>
#include <vector>

// host_error "cannot load component NAME: REASON" when `path` is missing, a folder or not a
// 32-bit DLL; `name` is how the user wrote it.
void check_component_file(const std::wstring& path, const std::string& name);

// The DLLs that the component at `path` imports and that Windows would not find for a player: no
// module of that name is loaded and none is in the system folders. Empty when the file's import
// table cannot be read.
std::vector<std::string> imports_not_found(const std::wstring& path);

#pragma once
// Where this program lies, and paths made whole: for a host that loads DLLs beside itself and
// starts copies of itself.

#include <string>

// This program's file, whole; empty if Windows cannot tell.
std::wstring program_path();
// The folder of this program, with its final separator; empty if Windows cannot tell.
std::wstring program_folder();
// `path` made absolute against the current folder; `path` itself if Windows cannot.
std::wstring full_path_of(const std::wstring& path);

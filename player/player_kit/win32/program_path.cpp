/*
 * Asks Windows for paths of unknown length: program_path doubles its buffer until the answer fits,
 * full_path_of measures first and then fills.
 */
#include "player/player_kit/win32/program_path.h"

#include "foundation/platform_types.h"

std::wstring program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: a longer path than MAX_PATH
  }
}

std::wstring program_folder() {
  const std::wstring path = program_path();
  // Without a separator npos + 1 wraps to 0, and the folder is empty.
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring full_path_of(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  // n counts the terminator and written does not, so n or more means the path did not fit.
  if (written == 0 || written >= n) return path;
  full.resize(written);
  return full;
}

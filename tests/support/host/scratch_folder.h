#pragma once
// A scratch folder of a test's own.

#include <string>
#include <vector>

#include "foundation/platform_types.h"

// A fresh folder under the system's temporary folder, removed with everything in it. Fresh
// also when a test program that was ended from outside left one of the same process id behind
// (Wine gives ids out again soon): a name that is taken is skipped.
class scratch_folder {
 public:
  scratch_folder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int serial = 0;
    do {
      path_ = std::wstring(base) + L"trelvo-host-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(++serial);
    } while (!CreateDirectoryW(path_.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
  }
  ~scratch_folder() {
    for (const std::wstring& name : names()) DeleteFileW((path_ + L"\\" + name).c_str());
    RemoveDirectoryW(path_.c_str());
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

  // The names of the files in the folder.
  std::vector<std::wstring> names() const {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((path_ + L"\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return found;
    do {
      const std::wstring n = data.cFileName;
      if (n != L"." && n != L"..") found.push_back(n);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return found;
  }

 private:
  std::wstring path_;
};

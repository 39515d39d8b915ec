#include "player/player_kit/win32/host_file.h"

#include <algorithm>
#include <optional>

#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/text_encoding.h"

bool host_file::read(void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  std::optional<blocking_call> blocking;
  if (!disk_) blocking.emplace();
  auto* out = static_cast<uint8_t*>(buffer);
  while (got < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(handle_, out + got, want, &n, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return true;
      SetLastError(code);
      return false;
    }
    if (n == 0) return true;  // the end of a file, or of a pipe
    got += n;
  }
  return true;
}

bool host_file::write(const void* data, std::size_t size) {
  std::optional<blocking_call> blocking;
  if (!disk_) blocking.emplace();
  const auto* in = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(handle_, in, want, &n, nullptr)) return false;
    if (n == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    in += n;
    size -= n;
  }
  return true;
}

bool host_file::seek(uint64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0;
}

bool host_file::size(uint64_t& bytes) const {
  LARGE_INTEGER s;
  if (!is_disk_file() || !GetFileSizeEx(handle_, &s)) return false;
  bytes = static_cast<uint64_t>(s.QuadPart);
  return true;
}

bool host_file::close() {
  bool ok = true;
  if (is_open() && owned_) ok = CloseHandle(handle_) != 0;
  handle_ = INVALID_HANDLE_VALUE;
  return ok;
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_disk_file(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_device(const std::wstring& target) {
  if (_wcsicmp(target.c_str(), L"nul") == 0 || target.compare(0, 4, L"\\\\.\\") == 0) return true;
  if (target.find_first_of(L"*?") != std::wstring::npos) return false;  // patterns to FindFirstFileW
  // One look at the attributes: a file or folder has them, a name that is not there says so. Only
  // what is left (a device, a pipe) is looked for in its folder, which costs a scan of it under
  // Wine: a batch asks for every output.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data)) return false;
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(target.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

std::string file_error_text(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "no space left on the device";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "the pipe was closed by the program reading it";
    case ERROR_CANT_RESOLVE_FILENAME: return "its name is a loop of symbolic links";
    default: return system_message(code);
  }
}

namespace {

// `text` as one word of a POSIX shell.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string open_error_text(DWORD code, const std::string& name, bool reading) {
  // A folder that is there but makes no file of a new name: a file system of the system's.
  if (!reading && code == ERROR_FILE_NOT_FOUND) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string(".") : name.substr(0, slash == 0 ? 1 : slash);
    if (is_folder(from_utf8(folder)))
      return "the folder " + folder + " makes no new files (a file system of the system's, as /proc and /sys are)";
  }
  if (code != ERROR_INVALID_NAME) return file_error_text(code);
  return std::string("a Windows file name cannot hold ? * < > | \" or :; ") +
         (reading ? "read it from standard input instead: - < " : "write it to standard output instead: - > ") +
         shell_quoted(name);
}

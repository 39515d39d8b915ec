/*
 * Quotes one argument so that the C runtime splits it back unchanged, and holds a child's output
 * in a temporary file that is rewound and read through the handle that made it.
 */
#include "player/validator/processes/child_process.h"

#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/text_encoding.h"

namespace validate {

std::wstring quoted_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes matter only before a quote, so a run waits for the next character: one before a
    // quote becomes three, one before a letter stays one.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes double.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

child_capture::child_capture() {
  wchar_t temp[MAX_PATH], file[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  GetTempFileNameW(temp, L"tvl", 0, file);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  handle_ = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) throw host_error("cannot make a temporary file: " + system_message(GetLastError()));
}

std::string child_capture::text(uint64_t* total) const {
  LARGE_INTEGER size{};
  GetFileSizeEx(handle_, &size);
  if (total != nullptr) *total = static_cast<uint64_t>(size.QuadPart);
  std::string text;
  // An inherited handle shares its file position with this one, so reading must start by going
  // back.
  SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD got = 0;
  while (text.size() < (1u << 20) && ReadFile(handle_, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  return text;
}

}  // namespace validate

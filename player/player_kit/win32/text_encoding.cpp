/*
 * Converts between UTF-16 and UTF-8 in two calls, one to measure and one to fill, and words Win32
 * error codes. system_message edits the system's text while it is still wide and hands the result
 * to to_utf8.
 */
#include "player/player_kit/win32/text_encoding.h"

std::string to_utf8(const std::wstring& wide) {
  // The conversion call fails on a length of 0, so empty text is answered here.
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
  return utf8;
}

std::wstring from_utf8(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                              message.back() == L'.'))
    message.pop_back();
  if (message.empty()) return "error " + std::to_string(code);
  // The system's texts name their objects by inserts ("Bad EXE format for %1"), which no caller
  // here fills: the text says "it" instead.
  for (std::size_t at = message.find(L'%'); at != std::wstring::npos; at = message.find(L'%', at)) {
    std::size_t end = at + 1;
    while (end < message.size() && message[end] >= L'0' && message[end] <= L'9') ++end;
    // A % without digits is no insert and stays; stepping past it keeps find from returning the
    // same place forever.
    if (end == at + 1) {
      ++at;
      continue;
    }
    // In "Bad EXE format for %1" the % is at 19, so 7 characters go from 14 on, the space before
    // "for" included, which leaves "Bad EXE format".
    const bool after_for = at >= 5 && message.compare(at - 4, 4, L"for ") == 0;
    message.replace(after_for ? at - 5 : at, after_for ? end - at + 5 : end - at, after_for ? L"" : L"it");
  }
  return to_utf8(message);
}

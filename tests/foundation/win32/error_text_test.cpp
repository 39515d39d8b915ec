// The Win32 error text through the real stand-in of the host's helper library: code 0 never
// reaches it, a code the system knows brings the system's text, an unknown one the fallback.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/platform_types.h"

namespace {

// How often the stand-in's uFormatSystemErrorMessage has run in this process.
int format_calls() {
  HMODULE shared = GetModuleHandleW(L"shared.dll");
  if (shared == nullptr) return -1;
  using counter_fn = int32_t (*)();
  auto counter = reinterpret_cast<counter_fn>(reinterpret_cast<void*>(GetProcAddress(shared, "stand_in_format_calls")));
  return counter != nullptr ? counter() : -1;
}

// The system's own text for a code, in UTF-8 without the trailing line break; empty when the
// system has none.
std::string system_text(uint32_t code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return std::string();
  std::wstring wide(message, length);
  LocalFree(message);
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) wide.pop_back();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
  return utf8;
}

TEST(Win32ErrorText, CodeZeroDoesNotCallTheHelperLibrary) {
  const int before = format_calls();
  ASSERT_GE(before, 0) << "shared.dll with stand_in_format_calls is not loaded";
  const exception_win32 e(0);
  EXPECT_STREQ(e.what(), "Undefined error");
  EXPECT_EQ(e.code, 0u);
  EXPECT_EQ(format_calls(), before);
}

TEST(Win32ErrorText, AKnownCodeBringsTheSystemsText) {
  ASSERT_GE(format_calls(), 0) << "shared.dll with stand_in_format_calls is not loaded";
  for (const uint32_t code : {2u, 5u, 8u}) {
    const std::string expected = system_text(code);
    ASSERT_FALSE(expected.empty()) << "the system has no text for " << code;
    const int before = format_calls();
    const exception_win32 e(code);
    EXPECT_EQ(std::string(e.what()), expected) << code;
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(format_calls(), before + 1);
  }
}

TEST(Win32ErrorText, AnUnknownCodeGetsTheFallbackWithAnUnsignedNumber) {
  ASSERT_GE(format_calls(), 0) << "shared.dll with stand_in_format_calls is not loaded";
  struct row {
    uint32_t code;
    const char* message;
  };
  // Codes with the customer bit set are never the system's.
  const row rows[] = {{0x20000005u, "Unknown error code (536870917)"},
                      {0xFFFFFFFFu, "Unknown error code (4294967295)"}};
  for (const row& r : rows) {
    ASSERT_TRUE(system_text(r.code).empty()) << "the system knows " << r.code;
    const int before = format_calls();
    const exception_win32 e(r.code);
    EXPECT_STREQ(e.what(), r.message);
    EXPECT_EQ(e.code, r.code);
    EXPECT_EQ(format_calls(), before + 1);
  }
}

}  // namespace

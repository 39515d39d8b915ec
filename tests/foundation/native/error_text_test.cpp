// The Win32 error text against the native stand-in of the host's helper library, which
// delivers a chosen text or nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "foundation/exceptions.h"
#include "player/shared/native_stand_in.h"

namespace {

class ErrorText : public ::testing::Test {
 protected:
  void SetUp() override { fake_shared = fake_shared_state(); }
  void TearDown() override { fake_shared = fake_shared_state(); }
};

// A code and the text the library has for it; the library is asked only for a code other than
// zero.
struct code_case {
  const char* name;
  const char* library_text;
  uint32_t code;
  const char* message;
  int format_calls;
};

void PrintTo(const code_case& c, std::ostream* out) { *out << "code " << c.code; }

class ErrorTextOfCode : public ErrorText, public ::testing::WithParamInterface<code_case> {};

TEST_P(ErrorTextOfCode, GivesTheTextTheLibraryBringsOrNone) {
  const code_case& c = GetParam();
  fake_shared.system_text = c.library_text;
  const exception_win32 e(c.code);
  EXPECT_STREQ(e.what(), c.message);
  EXPECT_EQ(e.code, c.code);
  EXPECT_EQ(fake_shared.format_calls, c.format_calls);
  EXPECT_EQ(fake_shared.last_code, c.code);  // for code zero, the 0 it was reset to
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorTextOfCode,
    ::testing::Values(code_case{"CodeZeroDoesNotCallTheHelperLibrary", "must not be used", 0u, "Undefined error", 0},
                      code_case{"AKnownCodeBringsTheLibrarysText", "Access is denied.", 5u, "Access is denied.", 1}),
    [](const ::testing::TestParamInfo<code_case>& row) { return std::string(row.param.name); });

TEST_F(ErrorText, AnUnknownCodeGetsTheFallbackWithAnUnsignedNumber) {
  struct row {
    uint32_t code;
    const char* message;
  };
  const row rows[] = {{5u, "Unknown error code (5)"},
                      {0x80000000u, "Unknown error code (2147483648)"},
                      {0xFFFFFFFFu, "Unknown error code (4294967295)"}};
  for (const row& r : rows) {
    const exception_win32 e(r.code);
    EXPECT_STREQ(e.what(), r.message);
    EXPECT_EQ(e.code, r.code);
    EXPECT_EQ(fake_shared.last_code, r.code);
  }
  EXPECT_EQ(fake_shared.format_calls, 3);
}

}  // namespace

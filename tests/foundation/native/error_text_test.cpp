// The Win32 error text against the native stand-in of the host's helper library, which
// delivers a chosen text or nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/exceptions.h"
#include "player/shared/native_stand_in.h"

namespace {

class ErrorText : public ::testing::Test {
 protected:
  void SetUp() override { fake_shared = fake_shared_state(); }
  void TearDown() override { fake_shared = fake_shared_state(); }
};

TEST_F(ErrorText, CodeZeroDoesNotCallTheHelperLibrary) {
  fake_shared.system_text = "must not be used";
  const exception_win32 e(0);
  EXPECT_STREQ(e.what(), "Undefined error");
  EXPECT_EQ(e.code, 0u);
  EXPECT_EQ(fake_shared.format_calls, 0);
}

TEST_F(ErrorText, AKnownCodeBringsTheLibrarysText) {
  fake_shared.system_text = "Access is denied.";
  const exception_win32 e(5);
  EXPECT_STREQ(e.what(), "Access is denied.");
  EXPECT_EQ(e.code, 5u);
  EXPECT_EQ(fake_shared.format_calls, 1);
  EXPECT_EQ(fake_shared.last_code, 5u);
}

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

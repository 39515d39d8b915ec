// Integers as text: every radix, every width, the corners of the 64-bit range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/number_text.h"
#include "foundation/string8.h"

namespace {

using corvil::number_text_signed;
using corvil::number_text_unsigned;

// The library's conversion, upper-cased and padded as the formatters pad.
template <typename Int>
std::string reference(Int value, uint32_t min_digits, uint32_t radix) {
  // The longest result is a sign and 64 binary digits, 65 characters. std::to_chars writes no
  // terminator, so the end pointer it returns marks the length.
  char digits[80];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, static_cast<int>(radix));
  std::string text(digits, result.ptr);
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  const bool negative = !text.empty() && text[0] == '-';
  // The sign comes off first so that the zeros go between it and the digits.
  if (negative) text.erase(0, 1);
  // A width of 0 counts as 1 and anything above 63 as 63.
  uint32_t width = std::clamp<uint32_t>(min_digits, 1, 63);
  // The sign uses up one place of the width, but at least one digit remains: -5 with width 3 pads
  // to two digits and gives "-05", with width 1 it stays "-5".
  if (negative && width > 1) --width;
  // The width is a minimum, so longer numbers are never cut.
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return negative ? "-" + text : text;
}

std::vector<uint64_t> unsigned_values(uint32_t radix) {
  std::vector<uint64_t> values = {0, 1, 2, radix - 1, radix, radix + 1, 255, 1000000007,
                                  UINT32_MAX, uint64_t{1} << 32, (uint64_t{1} << 63) - 1, uint64_t{1} << 63,
                                  (uint64_t{1} << 63) + 1, UINT64_MAX - 1, UINT64_MAX};
  // Powers of the radix and their neighbours, up to the top of the range.
  for (uint64_t p = radix; p <= UINT64_MAX / radix; p *= radix) {
    values.push_back(p - 1);
    values.push_back(p);
    // The largest number with as many digits as p: for radix 10 and p = 10 the three values are 9,
    // 10 and 99. The loop condition keeps p * radix from overflowing.
    values.push_back(p * radix - 1);
  }
  std::mt19937_64 random(radix);
  // The shift of 0 to 63 bits spreads the values over all magnitudes; unshifted, nearly all would
  // be close to the top of the range.
  for (int i = 0; i < 40; ++i) values.push_back(random() >> (random() % 64));
  return values;
}

// Around the limit of 63 the widths 62 to 65 show where padding stops growing; 19 and 20 are the
// decimal lengths of the largest signed and unsigned values.
const uint32_t widths[] = {0, 1, 2, 3, 5, 19, 20, 21, 32, 62, 63, 64, 65, 200, UINT32_MAX};

TEST(NumberText, UnsignedMatchesTheReferenceInEveryRadixAndWidth) {
  for (uint32_t radix = 2; radix <= 36; ++radix) {
    for (const uint64_t value : unsigned_values(radix)) {
      for (const uint32_t width : widths) {
        const number_text_unsigned text(value, width, radix);
        // ASSERT ends the test at the first mismatch, where EXPECT could report thousands.
        ASSERT_EQ(std::string(text), reference(value, width, radix))
            << "value " << value << " width " << width << " radix " << radix;
      }
    }
  }
}

TEST(NumberText, SignedMatchesTheReferenceInEveryRadixAndWidth) {
  for (uint32_t radix = 2; radix <= 36; ++radix) {
    std::vector<int64_t> values = {INT64_MIN, INT64_MIN + 1, INT64_MAX, INT64_MAX - 1, -1, 0, 1,
                                   -static_cast<int64_t>(radix), static_cast<int64_t>(radix), -5, 5};
    for (const uint64_t magnitude : unsigned_values(radix)) {
      values.push_back(static_cast<int64_t>(magnitude));  // wraps to negatives above 2^63 - 1
      // Only magnitudes that fit are negated. 2^63 becomes INT64_MIN in the cast above, and
      // negating that would overflow.
      if (magnitude <= static_cast<uint64_t>(INT64_MAX)) values.push_back(-static_cast<int64_t>(magnitude));
    }
    for (const int64_t value : values) {
      for (const uint32_t width : widths) {
        const number_text_signed text(value, width, radix);
        ASSERT_EQ(std::string(text), reference(value, width, radix))
            << "value " << value << " width " << width << " radix " << radix;
      }
    }
  }
}

TEST(NumberText, TheWorkedExamples) {
  struct row {
    // The row holds its own copy of the text, because the formatter objects in the table are
    // temporaries and are gone before the loop runs.
    std::string text;
    std::string expected;
  };
  const row rows[] = {
      {number_text_signed(-5, 3, 10).get(), "-05"},
      {number_text_signed(-5, 0, 10).get(), "-5"},
      {number_text_signed(5, 3, 10).get(), "005"},
      {number_text_signed(-5, 1, 10).get(), "-5"},
      {number_text_signed(-5, 2, 10).get(), "-5"},
      {number_text_unsigned(255, 0, 16).get(), "FF"},
      {number_text_unsigned(35, 0, 36).get(), "Z"},
      {number_text_unsigned(0, 0, 10).get(), "0"},
      {number_text_unsigned(0, 4, 10).get(), "0000"},
      {number_text_unsigned(7, 5, 10).get(), "00007"},
      {number_text_unsigned(123, 2, 10).get(), "123"},
      {number_text_unsigned(3, 200, 10).get(), std::string(62, '0') + "3"},
      {number_text_signed(-3, 200, 10).get(), "-" + std::string(61, '0') + "3"},
      {number_text_signed(INT64_MIN, 0, 10).get(), "-9223372036854775808"},
      {number_text_unsigned(UINT64_MAX, 0, 10).get(), "18446744073709551615"},
  };
  for (const row& r : rows) EXPECT_EQ(r.text, r.expected);
}

TEST(NumberText, SixtyFourBinaryDigitsAndTheSignFit) {
  EXPECT_EQ(std::string(number_text_unsigned(UINT64_MAX, 0, 2)), std::string(64, '1'));
  EXPECT_EQ(std::string(number_text_unsigned(uint64_t{1} << 63, 63, 2)), "1" + std::string(63, '0'));
  // The longest text there is: the magnitude 2^63 needs 64 digits, and the sign makes 65
  // characters.
  EXPECT_EQ(std::string(number_text_signed(INT64_MIN, 0, 2)), "-1" + std::string(63, '0'));
  EXPECT_EQ(std::string(number_text_signed(INT64_MIN, 63, 2)), "-1" + std::string(63, '0'));
  EXPECT_EQ(std::string(number_text_signed(INT64_MIN + 1, 63, 2)), "-" + std::string(63, '1'));
  // Width 63 less the sign leaves 62 digits, so 61 zeros precede the 1. The line above has 63
  // digits, more than that width, and gets no padding.
  EXPECT_EQ(std::string(number_text_signed(-1, 63, 2)), "-" + std::string(61, '0') + "1");
}

TEST(NumberText, AppendingANumberGivesItsUnsignedDecimalDigits) {
  corvil::string8 text;
  // 4294967295 would come out as -1 if the number were taken as signed.
  text << "code " << 4294967295u << " and " << 0u << "," << 5u;
  EXPECT_STREQ(text.text_pointer(), "code 4294967295 and 0,5");
}

}  // namespace

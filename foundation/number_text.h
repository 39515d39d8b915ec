#pragma once
// Integers as text in radix 2 to 36, upper-case digits, on the stack without allocation.

#include <cstdint>

namespace corvil {

// Digits, padded on the left with '0' to min_digits (clamped to 1 … 63). The field holds the
// 64 binary digits of any 64-bit value, a sign and the terminating zero.
class number_text_unsigned {
 public:
  number_text_unsigned(uint64_t value, uint32_t min_digits, uint32_t radix);
  operator const char*() const { return text; }
  const char* get() const { return text; }

 private:
  char text[66];
};

// As above, with a leading '-' for negative values; the sign counts toward min_digits.
class number_text_signed {
 public:
  number_text_signed(int64_t value, uint32_t min_digits, uint32_t radix);
  operator const char*() const { return text; }
  const char* get() const { return text; }

 private:
  char text[66];
};

}  // namespace corvil

/*
 * Both constructors clamp the minimum width and leave the digits to write_digits, which works on
 * an unsigned magnitude. The signed one writes its '-' first and passes the position after it.
 */
#include "foundation/number_text.h"

#include <cstring>

namespace corvil {
namespace {

constexpr uint32_t field_width = 64;  // every 64-bit magnitude in radix 2
constexpr uint32_t max_min_digits = 63;

uint32_t clamp_min_digits(uint32_t min_digits) {
  if (min_digits == 0) return 1;
  return min_digits > max_min_digits ? max_min_digits : min_digits;
}

// Writes the digits of magnitude, padded to min_digits, followed by a zero, at out.
void write_digits(char* out, uint64_t magnitude, uint32_t min_digits, uint32_t radix) {
  char field[field_width];
  // Fills the whole field from the right, so unused places on the left already hold the '0' used
  // for padding.
  for (uint32_t i = field_width; i-- > 0;) {
    const auto d = static_cast<uint32_t>(magnitude % radix);
    magnitude /= radix;
    field[i] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
  }
  uint32_t first = 0;
  while (first < field_width && field[first] == '0') ++first;
  if (first == field_width) first = field_width - 1;  // the value 0 keeps one digit
  const uint32_t padded = field_width - min_digits;
  // The earlier start wins: 5 with min_digits 3 has first 63 and padded 61, giving "005".
  const uint32_t start = first < padded ? first : padded;
  std::memcpy(out, field + start, field_width - start);
  out[field_width - start] = 0;
}

}  // namespace

number_text_unsigned::number_text_unsigned(uint64_t value, uint32_t min_digits, uint32_t radix) {
  write_digits(text, value, clamp_min_digits(min_digits), radix);
}

number_text_signed::number_text_signed(int64_t value, uint32_t min_digits, uint32_t radix) {
  const bool negative = value < 0;
  // Negated as unsigned because the lowest int64_t has no positive counterpart; it yields 2^63.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint32_t digits = clamp_min_digits(min_digits);
  // Gives one place to the sign: -5 with min_digits 3 becomes "-05".
  if (negative && digits > 1) --digits;
  char* out = text;
  if (negative) *out++ = '-';
  write_digits(out, magnitude, digits, radix);
}

}  // namespace corvil

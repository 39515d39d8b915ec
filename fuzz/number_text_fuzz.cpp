// Number formatting over every radix and minimum width against a reference written with
// std::string, and the << of a 32-bit number on both string policies.
#include <cstdint>
#include <string>

#include "foundation/number_text.h"
#include "foundation/string8.h"
#include "fuzz/fuzz_support.h"

namespace {

// Takes the lowest digit first and puts each one in front: 255 in radix 16 gives 'F', then 'F'
// again, so "FF". The test sits at the end of the loop so that zero still yields one digit, "0".
std::string digits_of(uint64_t value, uint32_t radix) {
  std::string d;
  do {
    const auto digit = static_cast<uint32_t>(value % radix);
    d.insert(d.begin(), static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10)));
    value /= radix;
  } while (value != 0);
  return d;
}

std::string padded(std::string digits, uint32_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// A minimum of 0 counts as 1 and anything above 63 as 63, so 0, 5 and 70 become 1, 5 and 63.
uint32_t clamped(uint32_t min_digits) { return min_digits == 0 ? 1 : min_digits > 63 ? 63 : min_digits; }

void check_one(uint64_t value, uint32_t min_digits, uint32_t radix) {
  const corvil::number_text_unsigned u(value, min_digits, radix);
  const std::string want_u = padded(digits_of(value, radix), clamped(min_digits));
  FUZZ_CHECK(want_u == u.get(), "unsigned %llu, %u digits, radix %u: \"%s\", want \"%s\"",
             static_cast<unsigned long long>(value), min_digits, radix, u.get(), want_u.c_str());

  const auto sv = static_cast<int64_t>(value);
  const corvil::number_text_signed s(sv, min_digits, radix);
  const bool negative = sv < 0;
  // Negated in unsigned arithmetic: the lowest 64-bit value has no positive signed counterpart,
  // but here it comes out as 2^63.
  const uint64_t magnitude = negative ? ~value + 1 : value;
  uint32_t width = clamped(min_digits);
  // The minus sign uses up one place of the minimum width: -5 with 4 digits is "-005". A width of
  // 1 stays, as one digit must remain: "-5".
  if (negative && width > 1) --width;
  const std::string want_s = (negative ? "-" : "") + padded(digits_of(magnitude, radix), width);
  FUZZ_CHECK(want_s == s.get(), "signed %lld, %u digits, radix %u: \"%s\", want \"%s\"", static_cast<long long>(sv),
             min_digits, radix, s.get(), want_s.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  for (int round = 0; !in.empty() && round < 16; ++round) {
    uint64_t value = in.u64();
    // Values near the edges are where formatting goes wrong: shift some into place.
    switch (in.byte() % 4) {
      case 0:
        value >>= in.byte() % 64;
        break;
      case 1:
        // The complement of a small number is a negative one near zero: 3 becomes -4 when read as
        // signed.
        value = ~(value >> (in.byte() % 64));
        break;
      default:
        break;
    }
    const uint8_t width_kind = in.byte();
    // Mostly 0 to 69, which crosses the limit of 63; otherwise any 32-bit width.
    const uint32_t min_digits = width_kind < 200 ? width_kind % 70 : in.u32();
    // 2 to 36; the highest digit in radix 36 is 35, written 'Z'.
    const uint32_t radix = 2 + in.byte() % 35;
    check_one(value, min_digits, radix);

    // The string operator appends the plain decimal digits of a 32-bit number.
    const auto n = static_cast<uint32_t>(value);
    corvil::string8 a("#");
    corvil::string8_fast b("#");
    a << n;
    b << n;
    const std::string want = "#" + std::to_string(n);
    FUZZ_CHECK(want == a.text_pointer() && want == b.text_pointer(), "<< %u gave \"%s\" and \"%s\"", n,
               a.text_pointer(), b.text_pointer());
  }
  return 0;
}

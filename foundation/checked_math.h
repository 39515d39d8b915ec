#pragma once
// Unsigned 32-bit size arithmetic that throws std::bad_alloc instead of wrapping.

#include <cstdint>
#include <new>

namespace corvil {

// a × b; 0 when either is 0; std::bad_alloc when the exact product exceeds 2^32 − 1.
inline uint32_t multiply_or_throw(uint32_t a, uint32_t b) {
  if (a == 0 || b == 0) return 0;
  const uint64_t product = static_cast<uint64_t>(a) * b;
  if (product > UINT32_MAX) throw std::bad_alloc();
  return static_cast<uint32_t>(product);
}

// value << bits; std::bad_alloc when a set bit is shifted out.
inline uint32_t shift_left_or_throw(uint32_t value, uint32_t bits) {
  const uint32_t shifted = bits >= 32 ? 0 : value << bits;
  if ((bits >= 32 ? 0 : shifted >> bits) != value) throw std::bad_alloc();
  return shifted;
}

// a + b; std::bad_alloc when the sum exceeds 2^32 − 1.
inline uint32_t add_or_throw(uint32_t a, uint32_t b) {
  if (a > UINT32_MAX - b) throw std::bad_alloc();
  return a + b;
}

}  // namespace corvil

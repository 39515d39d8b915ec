#pragma once
// Byte lengths of zero-terminated texts.

#include <cstdint>

namespace corvil {

// 0 for null; otherwise the bytes before the first zero, but at most max.
inline uint32_t text_length_bounded(const char* text, uint32_t max) {
  if (text == nullptr) return 0;
  uint32_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

// The bytes before the first zero; text must not be null.
inline uint32_t text_length(const char* text) { return text_length_bounded(text, UINT32_MAX); }

}  // namespace corvil

/*
 * Converts a GUID to its registry text and back; parsing checks length and dashes first, then
 * reads the digits, in either case, at fixed offsets.
 */
#pragma once

#include <cstdio>
#include <string>

#include "foundation/guid.h"

// The registry text form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
inline std::string guid_to_text(const GUID& g) {
  // The text takes 38 characters, 39 bytes with the terminating null.
  char text[40];
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Parses the text form (braces optional); false if it is not one, and `out` as it was.
inline bool guid_from_text(const std::string& text, GUID& out) {
  std::string t = text;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  // Reads `digits` hex digits from offset `at`: "1F" gives 1 * 16 + 15 = 31. The calls below ask
  // for at most 8 digits, so value cannot overflow.
  auto hex = [&](std::size_t at, std::size_t digits, unsigned long long& value) {
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      const char c = t[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      value = value * 16 + static_cast<unsigned long long>(d);
    }
    return true;
  };
  // Collected apart from `out`, so a bad digit in the last byte still leaves `out` untouched.
  GUID g{};
  unsigned long long v = 0;
  if (!hex(0, 8, v)) return false;
  g.Data1 = static_cast<decltype(g.Data1)>(v);
  if (!hex(9, 4, v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!hex(14, 4, v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  // Two bytes precede the dash at 23 and six follow it, hence the step from 21 to 24.
  const std::size_t byte_at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!hex(byte_at[i], 2, v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  out = g;
  return true;
}

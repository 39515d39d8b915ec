#include "player/validator/harness/texts.h"

#include <cstdint>
#include <cstdio>

#include "player/player_kit/guid_text.h"

namespace validate {

std::string guid_text(const GUID& g) { return guid_to_text(g); }

bool is_utf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) length = 2, cp = c & 0x1Fu;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, cp = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, cp = c & 0x07u;
    else return false;
    if (i + static_cast<std::size_t>(length) > n) return false;
    for (int k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3Fu);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

std::string printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
    if (out.size() > 200) return out + "...";
  }
  return out;
}

}  // namespace validate

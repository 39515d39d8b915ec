#pragma once
// Text from outside (a file's chunk id, a user's argument) as a message shows it: control
// characters as \xNN, so that the message stays one line and nothing reaches the terminal as a
// control sequence.

#include <cstdio>
#include <string>

// `non_ascii`: bytes from 0x80 on escaped too (an id that should be ASCII); otherwise kept (UTF-8).
inline std::string escaped_text(const std::string& text, bool non_ascii = false) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || (non_ascii && c >= 0x80)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out;
}

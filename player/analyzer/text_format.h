#pragma once
// printf-style formatting into a std::string, for the report's and the plot script's lines.

#include <cstdarg>
#include <cstdio>
#include <string>

namespace analyzer {

// `pattern` filled in; a line longer than 511 bytes is cut there.
inline std::string format(const char* pattern, ...) {
  char text[512];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

}  // namespace analyzer

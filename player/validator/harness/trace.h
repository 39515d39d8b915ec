#pragma once
// validate --trace FILE: every call a test makes into the component, a line as it opens and one
// as it closes, with the test, the thread and the time since the test began; the result of the
// calls whose result is a number, a flag or a pointer. Each test process appends to the file, a
// line at a time, so that a crash keeps what came before it.

#include <cstdio>
#include <string>
#include <type_traits>

namespace validate {

// In a test process: appends the lines of the test `test` to `path` from now on.
void start_trace(const std::string& path, const std::string& test);
bool tracing();
void trace_line(const std::string& text);

template <typename T>
void trace_result(const std::string& what, const T& value) {
  if (!tracing()) return;
  if constexpr (std::is_same_v<T, bool>) {
    trace_line("= " + std::string(value ? "true" : "false") + "  (" + what + ")");
  } else if constexpr (std::is_integral_v<T>) {
    trace_line("= " + std::to_string(value) + "  (" + what + ")");
  } else if constexpr (std::is_floating_point_v<T>) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    trace_line("= " + std::string(text) + "  (" + what + ")");
  } else if constexpr (std::is_pointer_v<T>) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(value));
    trace_line("= " + std::string(text) + "  (" + what + ")");
  }
}

}  // namespace validate

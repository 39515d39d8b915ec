#pragma once
// What the validator's processes need to start a test process and read what it left: a command
// line argument quoted as the C runtime splits it, a temporary file the child inherits, and the
// lines of what it wrote.

#include <cstdint>
#include <string>

#include "foundation/platform_types.h"

namespace validate {

// `arg` as one argument of a command line (quotes and the backslashes before them escaped).
std::wstring quoted_argument(const std::wstring& arg);

// A temporary file a child process inherits and writes, read back once it has ended; the file
// system removes it when the handle goes. host_error if it cannot be made.
class child_capture {
 public:
  child_capture();
  child_capture(const child_capture&) = delete;
  child_capture& operator=(const child_capture&) = delete;
  ~child_capture() { CloseHandle(handle_); }

  HANDLE handle() const { return handle_; }
  // What was written, up to 1 MiB, and how many bytes in all.
  std::string text(uint64_t* total = nullptr) const;

 private:
  HANDLE handle_;
};

// Calls `take` with each line of `text`, without its line end.
template <class Take>
void for_each_line(const std::string& text, Take take) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    take(line);
    at = end + 1;
  }
}

}  // namespace validate

#pragma once
// The exceptions that leave the module. Hosts tell them apart by class and base chain:
//   exception_win32                       : std::exception
//   trelvo_io::exception_io                : std::exception
//   trelvo_io::exception_io_data           : exception_io
//   trelvo_io::exception_io_data_truncation: exception_io_data
//   trelvo_io::exception_aborted           : std::exception (not an I/O error)
// corvil::exception_overflow and std::bad_alloc complete the family.

#include <cstdint>
#include <exception>

#include "foundation/exception_overflow.h"
#include "foundation/io_exceptions.h"
#include "foundation/string8.h"

// The message for a Win32 error code: "Undefined error" for 0, the system's text from the
// host's helper library, or "Unknown error code (N)".
class win32_error_text : public corvil::string8_t<corvil::alloc_standard> {
 public:
  explicit win32_error_text(uint32_t code);
};

// A failed Win32 call. Owns a heap copy of its message; copies copy the text.
struct exception_win32 : public std::exception {
  explicit exception_win32(uint32_t code);
  exception_win32(const exception_win32& other);
  exception_win32& operator=(const exception_win32& other);
  ~exception_win32() override;
  const char* what() const noexcept override;

  uint32_t code;  // the Win32 error code the message was built from

 private:
  char* message_;
};

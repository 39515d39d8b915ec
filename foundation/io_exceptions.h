#pragma once
// The I/O family of exceptions, as module and hosts both know them. Hosts tell them apart by
// class and base chain:
//   trelvo_io::exception_io                : std::exception
//   trelvo_io::exception_io_data           : exception_io
//   trelvo_io::exception_io_data_truncation: exception_io_data
//   trelvo_io::exception_aborted           : std::exception (not an I/O error)

#include <exception>

namespace trelvo_io {

class exception_io : public std::exception {
 public:
  const char* what() const noexcept override { return "I/O error"; }
};

class exception_io_data : public exception_io {
 public:
  const char* what() const noexcept override { return "Data error"; }
};

class exception_io_data_truncation : public exception_io_data {
 public:
  const char* what() const noexcept override { return "Unsupported format or corrupted file"; }
};

class exception_aborted : public std::exception {
 public:
  const char* what() const noexcept override { return "User abort"; }
};

}  // namespace trelvo_io

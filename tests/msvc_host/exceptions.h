#pragma once
// The exception classes as a host built with Microsoft's compiler sees them. A catch clause
// matches a thrown object by the decorated names of its class and bases, so names, namespaces,
// struct against class, and base chains are what counts; the layout is MSVC's std::exception
// (table, text pointer, ownership flag) with each class's own fields after it.

#include "tests/msvc_host/platform.h"

namespace std {

class exception {
 public:
  exception() noexcept : text_(nullptr), owns_text_(false) {}
  explicit exception(const char* text) noexcept : text_(text), owns_text_(false) {}
  exception(const exception& other) noexcept : text_(other.text_), owns_text_(false) {}
  exception& operator=(const exception& other) noexcept {
    text_ = other.text_;
    return *this;
  }
  virtual ~exception() noexcept {}                                            // slot 0
  virtual const char* what() const noexcept { return text_ ? text_ : "Unknown exception"; }  // slot 1

  // The fields as a host may read them.
  const char* text_field() const noexcept { return text_; }
  bool owns_text_field() const noexcept { return owns_text_; }

 private:
  const char* text_;
  bool owns_text_;
};

class bad_alloc : public exception {
 public:
  bad_alloc() noexcept : exception("bad allocation") {}
};

class logic_error : public exception {
 public:
  explicit logic_error(const char* text) noexcept : exception(text) {}
};

class invalid_argument : public logic_error {
 public:
  explicit invalid_argument(const char* text) noexcept : logic_error(text) {}
};

}  // namespace std

namespace trelvo_io {

class exception_io : public std::exception {
 public:
  exception_io() noexcept : std::exception("I/O error") {}
  explicit exception_io(const char* text) noexcept : std::exception(text) {}
};

class exception_io_data : public exception_io {
 public:
  exception_io_data() noexcept : exception_io("Data error") {}
  explicit exception_io_data(const char* text) noexcept : exception_io(text) {}
};

class exception_io_data_truncation : public exception_io_data {
 public:
  exception_io_data_truncation() noexcept : exception_io_data("Unsupported format or corrupted file") {}
};

class exception_aborted : public std::exception {
 public:
  exception_aborted() noexcept : std::exception("User abort") {}
};

}  // namespace trelvo_io

struct exception_win32 : std::exception {
  uint32_t code;
};

namespace corvil {

class exception_overflow : public std::exception {
 public:
  exception_overflow() noexcept : std::exception("Overflow") {}
};

}  // namespace corvil

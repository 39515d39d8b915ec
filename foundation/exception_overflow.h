#pragma once

#include <exception>

namespace corvil {

// A size request that cannot be represented; message "Overflow".
class exception_overflow : public std::exception {
 public:
  const char* what() const noexcept override { return "Overflow"; }
};

}  // namespace corvil

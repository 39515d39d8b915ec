#pragma once

#include <stdexcept>
#include <string>

// A failure that trelvo-host reports as one line and a non-zero exit.
class host_error : public std::runtime_error {
 public:
  explicit host_error(const std::string& message) : std::runtime_error(message) {}
};

#pragma once

#include <stdexcept>
#include <string>

// A failure that trelvo-host reports as one line and a non-zero exit.
class host_error : public std::runtime_error {
 public:
  explicit host_error(const std::string& message) : std::runtime_error(message) {}
};

// A command line that is wrong (an unknown command or option, a value or count out of range):
// nothing was done, exit status 2.
class usage_error : public host_error {
 public:
  using host_error::host_error;
};

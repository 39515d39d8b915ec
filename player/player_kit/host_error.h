#pragma once

#include <stdexcept>
#include <string>

// A failure that trelvo-host reports as one line and a non-zero exit.
class host_error : public std::runtime_error {
 public:
  explicit host_error(const std::string& message) : std::runtime_error(message) {}
};

// The program reading an output stream (standard output, a pipe) closed it: the run ends quietly,
// as cat and sox do, with the status of its own (exit_status::pipe_closed).
class output_closed : public host_error {
 public:
  using host_error::host_error;
};

// A command line that is wrong (an unknown command or option, a value or count out of range):
// nothing was done, exit status 2.
class usage_error : public host_error {
 public:
  using host_error::host_error;
};

#pragma once
// Small helpers for the commands' arguments: options as "--name VALUE" or "--name=VALUE".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/trelvo-host/effect_chain.h"
#include "player/trelvo-host/wav_format.h"

class argument_scanner {
 public:
  explicit argument_scanner(const std::vector<std::string>& args) : args_(args) {}

  bool done() const { return next_ >= args_.size(); }
  // Takes the next argument; if it is an option its name (with the dashes) goes to `option`,
  // otherwise `option` is empty and the argument is a positional one in `value`.
  void take(std::string& option, std::string& value);
  // The value of the option just taken: the part after '=' or the next argument.
  std::string value_of(const std::string& option);

 private:
  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  std::string inline_value_;
  bool has_inline_value_ = false;
};

// Reads every argument: the positional ones are returned in order, and each option goes to
// `on_option`, which takes its value through scan.value_of and throws for one it does not know.
std::vector<std::string> scan_arguments(
    const std::vector<std::string>& args,
    const std::function<void(argument_scanner& scan, const std::string& option)>& on_option);

// A whole number in [min, max]; host_error naming `what` otherwise.
uint32_t parse_count(const std::string& text, const std::string& what, uint32_t min, uint32_t max);
// A finite decimal number in [min, max].
double parse_number(const std::string& text, const std::string& what, double min, double max);
// float32 (or float), float64, pcm8, pcm16, pcm24, pcm32.
sample_encoding parse_output_encoding(const std::string& text);

// How audio goes through effects into a file: the options that process and edit share.
struct run_options {
  chain_options chain;
  sample_encoding encoding = sample_encoding::float32;
};
// Takes --block FRAMES (-b), --no-drain or --format F (-f) into `options`; false for any other
// option.
bool take_run_option(argument_scanner& scan, const std::string& option, run_options& options);

#include "player/trelvo-host/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "player/trelvo-host/host_error.h"

void argument_scanner::take(std::string& option, std::string& value) {
  const std::string& arg = args_[next_++];
  has_inline_value_ = false;
  if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
    const std::size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      option = arg.substr(0, equals);
      inline_value_ = arg.substr(equals + 1);
      has_inline_value_ = true;
    } else {
      option = arg;
    }
    value.clear();
  } else {
    option.clear();
    value = arg;
  }
}

std::string argument_scanner::value_of(const std::string& option) {
  if (has_inline_value_) {
    has_inline_value_ = false;
    return inline_value_;
  }
  if (next_ >= args_.size()) throw host_error(option + " needs a value");
  return args_[next_++];
}

std::vector<std::string> scan_arguments(
    const std::vector<std::string>& args,
    const std::function<void(argument_scanner& scan, const std::string& option)>& on_option) {
  std::vector<std::string> positional;
  argument_scanner scan(args);
  while (!scan.done()) {
    std::string option, value;
    scan.take(option, value);
    if (option.empty())
      positional.push_back(value);
    else
      on_option(scan, option);
  }
  return positional;
}

uint32_t parse_count(const std::string& text, const std::string& what, uint32_t min, uint32_t max) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || text[0] == '-' || end == nullptr || *end != '\0' || errno == ERANGE || v < min || v > max)
    throw host_error(what + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not '" + text + "'");
  return static_cast<uint32_t>(v);
}

namespace {

std::string short_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

double parse_number(const std::string& text, const std::string& what, double min, double max) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(v) || v < min || v > max)
    throw host_error(what + " must be a number from " + short_number(min) + " to " + short_number(max) +
                     ", not '" + text + "'");
  return v;
}

sample_encoding parse_output_encoding(const std::string& text) {
  if (text == "float32" || text == "float") return sample_encoding::float32;
  if (text == "float64") return sample_encoding::float64;
  if (text == "pcm8") return sample_encoding::pcm_u8;
  if (text == "pcm16") return sample_encoding::pcm_s16;
  if (text == "pcm24") return sample_encoding::pcm_s24;
  if (text == "pcm32") return sample_encoding::pcm_s32;
  throw host_error("unknown output format '" + text + "' (float32, float64, pcm8, pcm16, pcm24 or pcm32)");
}

bool take_run_option(argument_scanner& scan, const std::string& option, run_options& options) {
  if (option == "--block" || option == "-b") {
    options.chain.block_frames = parse_count(scan.value_of(option), "the block size", 1, 1u << 20);
  } else if (option == "--no-drain") {
    options.chain.drain = false;
  } else if (option == "--format" || option == "-f") {
    options.encoding = parse_output_encoding(scan.value_of(option));
  } else {
    return false;
  }
  return true;
}

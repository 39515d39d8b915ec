/*
 * Splits a command's arguments by its option table, then turns value texts into numbers, an
 * encoding or settings. parse_arguments keeps values as plain text; their ranges are checked when
 * an option is taken. The take_ functions return false for options that are not theirs, so a
 * caller can try them in turn and end with unhandled_option.
 */
#include "player/trelvo-host/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "player/host_kit/win32/component_timeout.h"
#include "player/host_kit/host_error.h"

parsed_arguments parse_arguments(const command_spec& command, const std::vector<std::string>& args) {
  parsed_arguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-" and negative numbers are arguments, not options.
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
      parsed.positional.push_back(arg);
      continue;
    }
    const std::size_t equals = arg.find('=');
    // Without '=' equals is npos and substr keeps the whole text; "--block=512" gives the name
    // "--block".
    const std::string name = arg.substr(0, equals);
    if (name == help_option.name || name == help_option.alias) {
      // Parsing goes on after --help, so an unknown option later in the line still throws.
      parsed.help = true;
      continue;
    }
    const option_spec* found = nullptr;
    for (const option_spec* o : command.options)
      if (name == o->name || (o->alias != nullptr && name == o->alias)) found = o;
    if (found == nullptr)
      throw host_error(std::string(command.name) + ": unknown option " + name + " (try trelvo-host " + command.name +
                       " --help)");
    std::string value;
    if (found->value == nullptr) {
      if (equals != std::string::npos) throw host_error(name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like: "--block --no-drain" makes
      // "--no-drain" the block size, which parse_count then refuses.
      value = args[++i];
    } else {
      throw host_error(name + " needs a value");
    }
    parsed.options.emplace_back(found, value);
  }
  return parsed;
}

uint32_t parse_count(const std::string& text, const std::string& what, uint32_t min, uint32_t max) {
  char* end = nullptr;
  errno = 0;
  // Base 0 also takes hexadecimal and octal: "0x200" is 512 and "010" is 8.
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // strtoull accepts a minus sign and wraps, so "-18446744073709551615" would pass as 1 without
  // the test of the first character.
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
  // NaN would slip through both range comparisons, as each is false for it; isfinite stops it, and
  // also the infinity strtod returns on overflow.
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

bool take_run_option(const option_spec* option, const std::string& value, run_options& options) {
  // Options are told apart by the address of their table entry, not by name. A repeated option
  // overwrites the earlier value, so the last one wins.
  if (option == &block_option) {
    options.chain.block_frames = parse_count(value, "the block size", 1, 1u << 20);
  } else if (option == &no_drain_option) {
    options.chain.drain = false;
  } else if (option == &format_option) {
    options.encoding = parse_output_encoding(value);
  } else {
    return false;
  }
  return true;
}

bool take_component_option(const option_spec* option, const std::string& value) {
  if (option != &timeout_option) return false;
  // parse_number throws before the call, so a refused value leaves the time box as it was.
  set_component_timeout(parse_number(value, "--timeout", 0.0, 86400.0));
  return true;
}

void unhandled_option(const option_spec* option) {
  throw host_error(std::string("the option ") + option->name + " is listed but not taken");
}

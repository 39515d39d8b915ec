// trelvo-host's option parser: arguments as a command line gives them (the input split at zero
// bytes, as argv is), parsed by a table of the shapes the command table has (switches and
// options with a value, with and without a short alias) and checked against a model of the
// rules; then a command's start-up over them (--help, the options taken, the count of arguments)
// and the number parsers over every argument.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "player/player_kit/host_error.h"
#include "player/trelvo-host/commands/command_line.h"

namespace {

const option_spec switch_option = {"--no-drain", nullptr, nullptr, "a switch"};
const option_spec aliased_switch = {"--strict", "-s", nullptr, "a switch with an alias"};
const option_spec value_option = {"--timeout", nullptr, "SECONDS", "a value"};
const option_spec aliased_value = {"--block", "-b", "FRAMES", "a value with an alias"};
const std::vector<const option_spec*> table = {&switch_option, &aliased_switch, &value_option, &aliased_value};

// What the parser should make of the arguments.
struct expected {
  std::vector<std::string> positional;
  std::vector<std::pair<const option_spec*, std::string>> options;
  bool help = false;
  std::string failure;  // the start of host_error's text; empty: accepted
};

const option_spec* named(const std::string& name) {
  for (const option_spec* o : table)
    if (name == o->name || (o->alias != nullptr && name == o->alias)) return o;
  return nullptr;
}

// "-" alone, a word and a negative number ("-5", "-0.5") are arguments; "-x" and "--x" options,
// named up to the first '='.
expected model(const std::vector<std::string>& args) {
  expected e;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool option = a.size() >= 2 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9');
    if (!option) {
      e.positional.push_back(a);
      continue;
    }
    const std::size_t equals = a.find('=');
    const std::string name = a.substr(0, equals);
    if (name == "--help" || name == "-h") {
      e.help = true;
      continue;
    }
    const option_spec* o = named(name);
    if (o == nullptr) {
      e.failure = "fuzz: unknown option " + name + " (try trelvo-host fuzz --help)";
    } else if (o->value == nullptr) {
      if (equals == std::string::npos) e.options.emplace_back(o, std::string());
      else e.failure = name + " takes no value";
    } else if (equals != std::string::npos) {
      e.options.emplace_back(o, a.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      e.options.emplace_back(o, args[++i]);
    } else {
      e.failure = name + " needs a value";
    }
    if (!e.failure.empty()) return e;
  }
  return e;
}

std::string failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const host_error& error) {
    return error.what();
  }
  return std::string();
}

// A whole number written plainly: accepted exactly when it is in range, as its value.
void check_count(const std::string& text, uint32_t min, uint32_t max) {
  uint32_t got = 0;
  const std::string failure = failure_of([&] { got = parse_count(text, "the count", min, max); });
  if (failure.empty()) FUZZ_CHECK(got >= min && got <= max, "'%s' gave %u outside %u..%u", text.c_str(), got, min, max);
  else FUZZ_CHECK(failure.rfind("the count must be a whole number from ", 0) == 0, "'%s': %s", text.c_str(), failure.c_str());
  const bool plain = !text.empty() && text.size() <= 9 && text[0] != '0' &&
                     text.find_first_not_of("0123456789") == std::string::npos;
  if (plain) {
    const unsigned long value = std::stoul(text);
    const bool in_range = value >= min && value <= max;
    FUZZ_CHECK(failure.empty() == in_range && (!in_range || got == value), "'%s' in %u..%u: %s, %u", text.c_str(),
               min, max, failure.empty() ? "accepted" : failure.c_str(), got);
  }
}

void check_number(const std::string& text, double min, double max) {
  double got = 0;
  const std::string failure = failure_of([&] { got = parse_number(text, "the number", min, max); });
  if (failure.empty()) FUZZ_CHECK(std::isfinite(got) && got >= min && got <= max, "'%s' gave %g", text.c_str(), got);
  else FUZZ_CHECK(failure.rfind("the number must be a number from ", 0) == 0, "'%s': %s", text.c_str(), failure.c_str());
}

FILE* help_sink() {
  static FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  // The command's count of arguments: 0 to 3 at least, up to 3 more or any number.
  const uint8_t shape = in.byte();
  const std::size_t min = shape % 4, more = shape / 4 % 5;
  const command_spec command = {
      "fuzz", "A B", "a command", table, {min, more == 4 ? any_number : min + more, "fuzz: the count"}, nullptr,
      nullptr};
  // The rest, split at zero bytes; none when nothing is left.
  std::vector<std::string> args;
  for (const uint8_t byte : in.bytes(in.left())) {
    if (args.empty()) args.emplace_back();
    if (byte == 0) args.emplace_back();
    else args.back() += static_cast<char>(byte);
  }

  const expected want = model(args);
  parsed_arguments got;
  const std::string failure = failure_of([&] { got = parse_arguments(command, args); });
  FUZZ_CHECK(failure == want.failure, "failure '%s', the model's '%s'", failure.c_str(), want.failure.c_str());
  if (!failure.empty()) return 0;
  FUZZ_CHECK(got.positional == want.positional, "%zu arguments, the model's %zu", got.positional.size(),
             want.positional.size());
  FUZZ_CHECK(got.options == want.options, "%zu options, the model's %zu", got.options.size(), want.options.size());
  FUZZ_CHECK(got.help == want.help, "help %d, the model's %d", got.help, want.help);

  // The start-up: with --help nothing is taken; otherwise every option, in order, then the count.
  std::vector<std::pair<const option_spec*, std::string>> taken;
  const bool refuse_switches = (shape & 0x80) != 0;
  const option_taker take = [&](const option_spec* o, const std::string& value) {
    if (refuse_switches && o->value == nullptr) return false;
    taken.emplace_back(o, value);
    return true;
  };
  parsed_command start;
  const std::string start_failure = failure_of([&] { start = parse_command(command, args, take, help_sink()); });
  const std::size_t count = want.positional.size();
  std::string start_want;
  if (!want.help) {
    for (const auto& option : want.options)
      if (refuse_switches && option.first->value == nullptr) {
        start_want = std::string("the option ") + option.first->name + " is listed but not taken";
        break;
      }
    if (start_want.empty() && (count < command.count.min || count > command.count.max)) start_want = "fuzz: the count";
  }
  FUZZ_CHECK(start_failure == start_want, "start-up failure '%s', expected '%s'", start_failure.c_str(),
             start_want.c_str());
  FUZZ_CHECK(start.help == (want.help && start_want.empty()), "start-up help %d", start.help);
  if (start_want.empty() && !want.help) {
    FUZZ_CHECK(taken == want.options, "%zu options taken of %zu", taken.size(), want.options.size());
    FUZZ_CHECK(start.arguments == want.positional, "%zu arguments of %zu", start.arguments.size(), count);
  } else if (want.help) {
    FUZZ_CHECK(taken.empty() && start.arguments.empty(), "help took %zu options", taken.size());
  }

  for (const std::string& a : args) {
    check_count(a, min, static_cast<uint32_t>(min + more * 1000));
    check_count(a, 0, UINT32_MAX);
    check_number(a, -1.0, 86400.0);
  }
  return 0;
}

#pragma once
// The commands' arguments. Every command and option is described once, in the table of
// command_table.cpp: the parser reads it to know the options, which of them take a value and how
// many arguments the command takes, and the usage text is printed from it, so the two cannot
// drift apart. Options are written "--name VALUE" or "--name=VALUE"; "-" alone is an argument
// (standard input or output). Portable: the native build fuzzes it (fuzz/command_line_fuzz.cpp).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct option_spec {
  const char* name;   // "--block"
  const char* alias;  // "-b", or null
  const char* value;  // what the value is ("FRAMES"), or null for a switch
  const char* help;   // for the usage text; lines after the first start with '\n'
};

// How many arguments (not options) a command takes, and the line for any other count.
struct argument_count {
  std::size_t min, max;
  const char* wrong;  // null: the command checks the count itself, as it depends on its options
};
inline constexpr std::size_t any_number = SIZE_MAX;
inline constexpr argument_count counted_by_command = {0, any_number, nullptr};

struct command_spec {
  const char* name;
  const char* arguments;  // of each form of the usage line, '\n' between: "COMPONENT.dll IN.wav OUT.wav"
  const char* summary;    // for the usage text, lines separated by '\n'
  std::vector<const option_spec*> options;
  argument_count count;
  int (*run)(const std::vector<std::string>& args);
  void (*more_help)(FILE* out);  // what COMMAND --help prints after the options (validate's tests), or null
};

// Every command takes --help (-h).
extern const option_spec help_option;

// Prints the command as the list of all commands shows it: each form "  NAME ARGUMENTS", the
// summary and the options.
void print_command_usage(const command_spec& command, FILE* out);
// What COMMAND --help prints: "usage: trelvo-host NAME ARGUMENTS [OPTIONS]" ("   or: ..." for
// each further form), the summary, the options (--help last) and the command's more_help.
void print_command_help(const command_spec& command, FILE* out);

struct parsed_arguments {
  std::vector<std::string> positional;
  std::vector<std::pair<const option_spec*, std::string>> options;  // in the order given
  bool help = false;  // --help was among them: print the command's usage and do nothing else
};
// Splits `args` by the command's table; host_error for an option it does not list or one whose
// value is missing.
parsed_arguments parse_arguments(const command_spec& command, const std::vector<std::string>& args);

// Takes one option of the command's table into the command's request: false for one it leaves
// to others.
using option_taker = std::function<bool(const option_spec* option, const std::string& value)>;

// A command's start-up, once done: the command's arguments, or --help.
struct parsed_command {
  bool help = false;  // its usage is printed: the command returns 0 and does nothing else
  std::vector<std::string> arguments;
};
// Parses `args` by the command's table. With --help, prints the command's help to `help_out`.
// Otherwise hands each option to `take`, in the order given, and checks the count of arguments.
// host_error for bad usage (the count's own line for a count out of range), and for an option
// the table lists but `take` refuses: a slip of ours.
parsed_command parse_command(const command_spec& command, const std::vector<std::string>& args,
                             const option_taker& take, FILE* help_out);

// A whole number in [min, max]; host_error naming `what` otherwise.
uint32_t parse_count(const std::string& text, const std::string& what, uint32_t min, uint32_t max);
// A finite decimal number in [min, max].
double parse_number(const std::string& text, const std::string& what, double min, double max);

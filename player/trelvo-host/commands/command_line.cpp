/*
 * Turns a command's arguments into checked positionals and taken options, and prints help from the
 * same table that drives the parsing. parse_command is the way in: it calls parse_arguments to
 * split the text, offers each option to the command's taker and then checks the argument count.
 * Mistakes in what the user typed raise usage_error, while an option that is listed but not taken
 * raises host_error. Takers can use parse_count and parse_number for their values.
 */
#include "player/trelvo-host/commands/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "player/player_kit/host_error.h"

// Matched before the command's own table and printed after it by print_command_help, so a table
// that listed it too would show it twice.
const option_spec help_option = {"--help", "-h", nullptr, "print this command's usage"};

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
    const std::string name = arg.substr(0, equals);
    if (name == help_option.name || name == help_option.alias) {
      parsed.help = true;
      continue;
    }
    const option_spec* found = nullptr;
    // There is no break, so if two entries shared a name the later one would win.
    for (const option_spec* o : command.options)
      if (name == o->name || (o->alias != nullptr && name == o->alias)) found = o;
    if (found == nullptr)
      throw usage_error(std::string(command.name) + ": unknown option " + name + " (try trelvo-host " + command.name +
                       " --help)");
    std::string value;
    if (found->value == nullptr) {
      if (equals != std::string::npos) throw usage_error(name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Stepping i here keeps the value from being read again as an argument of its own. It may
      // start with '-', so a negative number needs no '='.
      value = args[++i];
    } else {
      throw usage_error(name + " needs a value");
    }
    parsed.options.emplace_back(found, value);
  }
  return parsed;
}

parsed_command parse_command(const command_spec& command, const std::vector<std::string>& args,
                             const option_taker& take, FILE* help_out) {
  parsed_arguments parsed = parse_arguments(command, args);
  parsed_command start;
  // Help wins over bad values and a wrong argument count, as neither has been looked at yet. An
  // unknown option or a missing value has already thrown in parse_arguments.
  if (parsed.help) {
    print_command_help(command, help_out);
    start.help = true;
    return start;
  }
  // Options go to the taker in command-line order, which lets it give their position a meaning. An
  // empty taker suits a command without options: any option then ends in this error.
  for (const auto& [option, value] : parsed.options)
    if (!take || !take(option, value))
      throw host_error(std::string("the option ") + option->name + " is listed but not taken");
  const std::size_t count = parsed.positional.size();
  // Both limits are inclusive. The table may give its own message in count.wrong; null selects the
  // general one.
  if (count < command.count.min || count > command.count.max)
    throw usage_error(command.count.wrong != nullptr
                         ? std::string(command.count.wrong)
                         : std::string(command.name) + ": wrong number of arguments (try trelvo-host " + command.name +
                               " --help)");
  start.arguments = std::move(parsed.positional);
  return start;
}

namespace {

// Each line of `text`, indented by `indent` spaces.
void print_lines(const char* text, int indent, FILE* out) {
  for (const char* line = text; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const int length = end == nullptr ? static_cast<int>(std::strlen(line)) : static_cast<int>(end - line);
    std::fprintf(out, "%*s%.*s\n", indent, "", length, line);
    // Steps over the line and its '\n', if it has one. A newline at the very end therefore adds no
    // blank line, and an empty text prints nothing.
    line += length + (end == nullptr ? 0 : 1);
  }
}

// "  -b, --block FRAMES     frames per block ...", the long names in one column.
void print_option(const option_spec& o, int indent, FILE* out) {
  constexpr int head_width = 22;
  // Four spaces stand in for a missing alias, the width of "-b, ", so the long names line up.
  std::string head = o.alias != nullptr ? std::string(o.alias) + ", " : std::string("    ");
  head += o.name;
  if (o.value != nullptr) head += " " + std::string(o.value);
  const char* text = o.help;
  const char* end = std::strchr(text, '\n');
  const int first = end == nullptr ? static_cast<int>(std::strlen(text)) : static_cast<int>(end - text);
  // "-b, --block FRAMES" has 18 characters and is padded to 22, so its help starts at indent + 23.
  // A head of 22 or more gets a line to itself, and the help starts below in that same column.
  if (head.size() < static_cast<std::size_t>(head_width)) {
    std::fprintf(out, "%*s%-*s %.*s\n", indent, "", head_width, head.c_str(), first, text);
  } else {
    std::fprintf(out, "%*s%s\n%*s%.*s\n", indent, "", head.c_str(), indent + head_width + 1, "", first, text);
  }
  if (end != nullptr) print_lines(end + 1, indent + head_width + 1, out);
}

// Each form of the command's arguments, after `first` ("usage: trelvo-host NAME") and then
// after `next`.
void print_forms(const command_spec& c, const std::string& first, const std::string& next, const char* tail,
                 FILE* out) {
  // Points at first for one line only and at next from then on. With no forms in arguments the
  // loop prints nothing, not even the command's name.
  const std::string* lead = &first;
  for (const char* form = c.arguments; *form != '\0';) {
    const char* end = std::strchr(form, '\n');
    const int length = end == nullptr ? static_cast<int>(std::strlen(form)) : static_cast<int>(end - form);
    std::fprintf(out, "%s %.*s%s\n", lead->c_str(), length, form, tail);
    form += length + (end == nullptr ? 0 : 1);
    lead = &next;
  }
}

}  // namespace

void print_command_usage(const command_spec& c, FILE* out) {
  const std::string lead = std::string("  ") + c.name;
  print_forms(c, lead, lead, "", out);
  print_lines(c.summary, 6, out);
  for (const option_spec* o : c.options) print_option(*o, 6, out);
}

void print_command_help(const command_spec& c, FILE* out) {
  // "usage:" and "   or:" are equally wide, so the forms stand under each other.
  print_forms(c, std::string("usage: trelvo-host ") + c.name, std::string("   or: trelvo-host ") + c.name, " [OPTIONS]",
              out);
  print_lines(c.summary, 0, out);
  std::fputs("options:\n", out);
  for (const option_spec* o : c.options) print_option(*o, 2, out);
  print_option(help_option, 2, out);
  if (c.more_help != nullptr) c.more_help(out);
}

uint32_t parse_count(const std::string& text, const std::string& what, uint32_t min, uint32_t max) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // *end catches anything left after the digits, so "12k" and "5 " are refused. Base 0 reads a
  // leading zero as octal, so "08" stops at the 8 and is refused too.
  if (text.empty() || text[0] == '-' || end == nullptr || *end != '\0' || errno == ERANGE || v < min || v > max)
    throw usage_error(what + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not '" + text + "'");
  // Loses nothing, since v is at most max, itself a uint32_t.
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
  // Exponents are fine here, so "1e3" is 1000, but "inf" and "nan", which strtod also reads, are
  // refused by isfinite.
  if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(v) || v < min || v > max)
    throw usage_error(what + " must be a number from " + short_number(min) + " to " + short_number(max) +
                     ", not '" + text + "'");
  return v;
}

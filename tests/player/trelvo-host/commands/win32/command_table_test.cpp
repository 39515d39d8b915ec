// The command table: what --help prints is what the parser takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "player/trelvo-host/commands/command_line.h"
#include "player/trelvo-host/commands/commands.h"
#include "player/player_kit/host_error.h"

namespace {

// Catches what a print function writes to a FILE* by way of a temporary file. tmpfile opens in
// binary mode, so the position after printing is the length in bytes, and a newline stays one
// character on Windows too. A short read gives an empty string, which then fails the caller's
// comparison.
std::string printed(void (*print)(const command_spec&, FILE*), const command_spec& c) {
  FILE* out = tmpfile();
  print(c, out);
  const auto size = static_cast<std::size_t>(ftell(out));
  rewind(out);
  std::string s(size, '\0');
  if (size != 0 && fread(&s[0], 1, size, out) != size) s.clear();
  fclose(out);
  return s;
}

std::string usage_of(const command_spec& c) { return printed(print_command_usage, c); }

// The line of the host_error that `parse` throws.
template <typename Parse>
std::string failure_of(Parse parse) {
  try {
    parse();
  } catch (const host_error& e) {
    return e.what();
  }
  // Differs from the messages expected below, so a call that wrongly succeeds shows up as a plain
  // mismatch.
  return "(accepted)";
}

// "LEAD FORM TAIL\n" for each of the command's forms of arguments.
std::string forms_of(const command_spec& c, const std::string& lead, const std::string& next, const std::string& tail) {
  std::string text, forms = c.arguments;
  // The forms are separated by newlines. For "A\nB C" the passes start at 0 and 2, and the third
  // start, 6, is past the size of 5. With <= an empty string still gives one line.
  for (std::size_t at = 0, n = 0; at <= forms.size(); ++n) {
    // The last form has no newline after it; min turns npos into the end of the string.
    const std::size_t end = std::min(forms.find('\n', at), forms.size());
    text += (n == 0 ? lead : next) + " " + forms.substr(at, end - at) + tail + "\n";
    at = end + 1;
  }
  return text;
}

}  // namespace

TEST(CommandTable, EveryOptionInTheUsageIsTakenByTheParserUnderItsNameAndAlias) {
  for (const command_spec& c : all_commands()) {
    SCOPED_TRACE(c.name);
    const std::string usage = usage_of(c);
    const std::string lead = std::string("  ") + c.name;
    // Position 0, so the usage must begin with these lines, not merely contain them.
    EXPECT_EQ(usage.find(forms_of(c, lead, lead, "")), 0u) << usage;
    for (const option_spec* o : c.options) {
      EXPECT_NE(usage.find(o->name), std::string::npos) << o->name;
      std::vector<std::string> names = {o->name};
      if (o->alias != nullptr) names.push_back(o->alias);
      for (const std::string& name : names) {
        // A switch is given alone. An option with a value gets two words after it, to show that it
        // takes the first and leaves the second as a positional argument.
        const std::vector<std::string> args =
            o->value == nullptr ? std::vector<std::string>{name} : std::vector<std::string>{name, "v", "positional"};
        const parsed_arguments p = parse_arguments(c, args);
        // ASSERT, because the lines below index options[0].
        ASSERT_EQ(p.options.size(), 1u) << name;
        // Compares addresses: the alias must lead to the very option_spec that the full name does.
        EXPECT_EQ(p.options[0].first, o);
        if (o->value != nullptr) {
          EXPECT_EQ(p.options[0].second, "v");
          EXPECT_EQ(p.positional, std::vector<std::string>{"positional"});
          EXPECT_EQ(parse_arguments(c, {name + "=w"}).options.at(0).second, "w");
          EXPECT_THROW(parse_arguments(c, {name}), host_error) << "a missing value";
        }
      }
    }
    EXPECT_THROW(parse_arguments(c, {"--no-such-option"}), host_error);
    EXPECT_TRUE(parse_arguments(c, {"--help"}).help);
    // Also an address, so the lookup must return the table's own entry and not a copy.
    EXPECT_EQ(find_command(c.name), &c);
  }
}

TEST(CommandTable, DashAloneAndNegativeNumbersAreArguments) {
  // The value of -p may itself begin with a dash, and -1 is not taken for an unknown option.
  const parsed_arguments p = parse_arguments(command_named("process"), {"-", "-", "-p", "-50%", "-1"});
  EXPECT_EQ(p.positional, (std::vector<std::string>{"-", "-", "-1"}));
  ASSERT_EQ(p.options.size(), 1u);
  EXPECT_EQ(p.options[0].second, "-50%");
}

TEST(CommandTable, HelpStartsWithTheUsageLinesAndListsEveryOptionAndHelp) {
  for (const command_spec& c : all_commands()) {
    SCOPED_TRACE(c.name);
    const std::string help = printed(print_command_help, c);
    const std::string usage = forms_of(c, std::string("usage: trelvo-host ") + c.name,
                                       std::string("   or: trelvo-host ") + c.name, " [OPTIONS]");
    EXPECT_EQ(help.find(usage), 0u) << help;
    const std::size_t options = help.find("\noptions:\n");
    ASSERT_NE(options, std::string::npos) << help;
    // The search starts at the heading, so a name that appears just in the usage lines does not
    // count.
    for (const option_spec* o : c.options) EXPECT_NE(help.find(o->name, options), std::string::npos) << o->name;
    EXPECT_NE(help.find("  -h, --help ", options), std::string::npos) << help;
  }
}

// A command of the test's own, so that the start-up is seen apart from any command's code.
const option_spec switch_option = {"--switch", "-s", nullptr, "a switch"};
const option_spec value_option = {"--value", nullptr, "V", "a value"};
// Takes two or three positional arguments; the text beside the limits is the error for any other
// count.
const command_spec sample_command = {
    "sample", "A B [C]", "a command", {&switch_option, &value_option}, {2, 3, "sample takes A B [C]"},
    nullptr,  nullptr};

TEST(CommandStart, TakesTheOptionsInOrderThenChecksTheCountOrOnlyPrintsTheHelp) {
  std::vector<std::string> taken;
  // Returning false tells parse_command that the option was not handled, which the last checks see
  // as an error.
  const option_taker take_values = [&](const option_spec* o, const std::string& value) {
    if (o != &value_option) return false;
    taken.push_back(value);
    return true;
  };
  const command_spec& c = sample_command;
  FILE* out = tmpfile();
  // Both spellings of a value, mixed with positional arguments, which keep their own order.
  const parsed_command p = parse_command(c, {"a", "--value=1", "b", "--value", "2"}, take_values, out);
  EXPECT_FALSE(p.help);
  EXPECT_EQ(p.arguments, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(taken, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(ftell(out), 0) << "printed without --help";

  taken.clear();
  // There are no positional arguments here, which would fail the count if -h did not come first.
  EXPECT_TRUE(parse_command(c, {"--value", "3", "-h"}, take_values, out).help) << "no count checked with --help";
  EXPECT_TRUE(taken.empty()) << "an option taken with --help";
  // Nothing was printed to this file before, so its position is the length of the help alone.
  EXPECT_EQ(ftell(out), static_cast<long>(printed(print_command_help, c).size()));
  fclose(out);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a"}, {"a", "--value", "1"}, {"a", "b", "c", "d"}})
    EXPECT_EQ(failure_of([&] { parse_command(c, args, take_values, stdout); }), "sample takes A B [C]") << args.size();
  EXPECT_EQ(failure_of([&] {
              // Two arguments satisfy the count, so the error is about the option; it names
              // --switch although the alias was typed.
              parse_command(c, {"a", "b", "-s"}, take_values, stdout);
            }),
            "the option --switch is listed but not taken");
  EXPECT_EQ(failure_of([&] {
              // An empty taker handles no option, and gives the same error as one that returns
              // false.
              parse_command(c, {"a", "b", "--value", "1"}, option_taker(), stdout);
            }),
            "the option --value is listed but not taken");
}

// The command table: what --help prints is what the parser takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "player/trelvo-host/command_line.h"
#include "player/host_kit/host_error.h"

namespace {

// Sends the output of print_command_usage to a temporary file and reads it back as one string. The
// position after printing is the length, so it must be taken before rewind. A short read yields an
// empty string, on which the caller's first find check fails.
std::string usage_of(const command_spec& c) {
  FILE* out = tmpfile();
  print_command_usage(c, out);
  const auto size = static_cast<std::size_t>(ftell(out));
  rewind(out);
  std::string s(size, '\0');
  if (size != 0 && fread(&s[0], 1, size, out) != size) s.clear();
  fclose(out);
  return s;
}

}  // namespace

TEST(CommandTable, EveryOptionInTheUsageIsTakenByTheParserUnderItsNameAndAlias) {
  for (const command_spec& c : all_commands()) {
    SCOPED_TRACE(c.name);
    const std::string usage = usage_of(c);
    // Position 0 demands that the usage opens with this line, not merely contains it.
    EXPECT_EQ(usage.find(std::string("  ") + c.name + " " + c.arguments + "\n"), 0u) << usage;
    for (const option_spec* o : c.options) {
      EXPECT_NE(usage.find(o->name), std::string::npos) << o->name;
      std::vector<std::string> names = {o->name};
      if (o->alias != nullptr) names.push_back(o->alias);
      for (const std::string& name : names) {
        // An option with a value is followed by two words, so the checks below show that the
        // parser takes just one of them.
        const std::vector<std::string> args =
            o->value == nullptr ? std::vector<std::string>{name} : std::vector<std::string>{name, "v", "positional"};
        const parsed_arguments p = parse_arguments(c, args);
        ASSERT_EQ(p.options.size(), 1u) << name;
        // Compares addresses: the alias must lead to the same table entry as the name.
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
    EXPECT_EQ(find_command(c.name), &c);
  }
}

TEST(CommandTable, DashAloneAndNegativeNumbersAreArguments) {
  // The word after -p becomes its value despite the leading dash, while -1, with no option
  // waiting, stays positional.
  const parsed_arguments p = parse_arguments(command_named("process"), {"-", "-", "-p", "-50%", "-1"});
  EXPECT_EQ(p.positional, (std::vector<std::string>{"-", "-", "-1"}));
  ASSERT_EQ(p.options.size(), 1u);
  EXPECT_EQ(p.options[0].second, "-50%");
}

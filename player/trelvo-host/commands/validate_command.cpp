// validate COMPONENT.dll: the command over the validator (player/validator/): its options, the
// run of the tests each in a test process of its own (component_run.h), the reports asked for and
// the exit status; and the internal commands of its test processes, __validate-test (one test)
// and __validate-identity (a component's identity, read in a second process).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/player_kit/win32/host_output.h"
#include "player/trelvo-host/commands/command_start.h"
#include "player/trelvo-host/commands/commands.h"
#include "player/player_kit/win32/component_timeout.h"
#include "player/player_kit/host_error.h"
#include "player/validator/processes/component_run.h"
#include "player/validator/processes/identity.h"
#include "player/validator/reports/reports.h"
#include "player/validator/processes/test_process.h"
#include "player/validator/harness/test_table.h"
#include "player/player_kit/exit_status.h"
#include "player/validator/harness/trace.h"

const option_spec level_option = {"--level", nullptr, "1..5",
                                  "how far to go (default 5): each level includes those below it"};
const option_spec validate_seed_option = {"--seed", nullptr, "N",
                                          "of the random inputs (default: new each run; the report prints it)"};
const option_spec repeat_option = {"--repeat", nullptr, "N",
                                   "run each test N times: with the seed of --seed, then that seed\n"
                                   "plus 1, plus 2, ... (default 1)"};
const option_spec only_option = {"--only", nullptr, "TESTS",
                                 "run only these tests, at any level: names or patterns with * and ?,\n"
                                 "comma-separated (--only 'config-*,load')"};
const option_spec skip_option = {"--skip", nullptr, "TESTS", "leave these tests out: names or patterns, as --only"};
const option_spec strict_option = {"--strict", nullptr, nullptr,
                                   "a test skipped for want of something here (the dialogs without a\n"
                                   "display) fails the run"};
const option_spec list_option = {"--list", nullptr, nullptr, "print the tests (level, name, what they check) and exit"};
const option_spec json_option = {"--json", nullptr, "FILE", "write the results as JSON"};
const option_spec in_process_option = {"--in-process", nullptr, nullptr,
                                       "run the one test named by --only in this process, for a debugger;\n"
                                       "it isolates nothing: a crash or hang of the component is trelvo-host's"};
const option_spec trace_option = {"--trace", nullptr, "FILE",
                                  "write every call the tests make into the component to FILE, with\n"
                                  "its result where it is a number, a flag or a pointer"};
const option_spec only_failed_option = {"--only-failed", nullptr, nullptr,
                                        "leave the tests that passed out of the table"};
const option_spec junit_option = {"--junit", nullptr, "FILE", "write the results as JUnit XML"};

std::string validate_test_list() { return validate::test_table_text(); }

namespace {

using validate::check_output_path;
using validate::run_settings;
using validate::test_case;
using validate::tests_named;
using validate::write_report_file;

struct validate_request {
  run_settings run{5, 0, 1, false};
  double timeout = default_component_timeout_seconds;
  std::string json, junit;
  std::vector<const test_case*> tests;
  std::vector<std::string> paths;
  bool list = false;
  bool in_process = false, only_failed = false;
  std::string trace;
};

// Everything the user asked, checked: host_error (bad usage) before any test runs; false for
// --help (the usage is printed).
bool request_of(const std::vector<std::string>& args, validate_request& q) {
  bool seed_given = false;
  std::vector<const test_case*> only, skip;
  const auto take_option = [&](const option_spec* option, const std::string& value) {
    if (option == &level_option) {
      q.run.level = static_cast<int>(parse_count(value, "--level", 1, 5));
    } else if (option == &validate_seed_option) {
      q.run.seed = parse_count(value, "--seed", 0, 0xFFFFFFFFu);
      seed_given = true;
    } else if (option == &repeat_option) {
      q.run.repeat = parse_count(value, "--repeat", 1, 10000);
    } else if (option == &only_option || option == &skip_option) {
      for (const test_case* t : tests_named(value)) (option == &only_option ? only : skip).push_back(t);
    } else if (option == &strict_option) {
      q.run.strict = true;
    } else if (option == &list_option) {
      q.list = true;
    } else if (option == &json_option) {
      q.json = value;
    } else if (option == &junit_option) {
      q.junit = value;
    } else if (option == &in_process_option) {
      q.in_process = true;
    } else if (option == &only_failed_option) {
      q.only_failed = true;
    } else if (option == &trace_option) {
      q.trace = value;
    } else if (option == &timeout_option) {
      q.timeout = parse_number(value, "--timeout", 0.0, 86400.0);
    } else {
      return false;
    }
    return true;
  };
  const parsed_command start = command_start("validate", args, take_option);
  if (start.help) return false;
  if (q.list) {
    if (!start.arguments.empty()) throw usage_error("validate --list takes no arguments (it lists the tests)");
    return true;
  }
  if (start.arguments.empty())
    throw usage_error("validate takes one COMPONENT.dll or more, or folders of them (try trelvo-host validate --help)");
  q.paths = start.arguments;
  if (!q.json.empty() && !q.junit.empty() && validate::same_file_path(q.json, q.junit))
    throw usage_error("--json and --junit name the same file " + q.json + ": each report needs a file of its own");
  if (!q.json.empty()) check_output_path(q.json, "--json");
  if (!q.junit.empty()) check_output_path(q.junit, "--junit");
  if (!seed_given) q.run.seed = (GetTickCount64() * 2654435761u ^ GetCurrentProcessId()) & 0xFFFFFFFFu;
  if (only.empty()) {
    for (const test_case& t : validate::all_tests())
      if (t.level <= q.run.level) only.push_back(&t);
  }
  for (const test_case* t : only)
    if (std::find(skip.begin(), skip.end(), t) == skip.end()) q.tests.push_back(t);
  if (q.tests.empty()) throw usage_error("--only, --skip and --level leave no test to run");
  if (q.in_process && (q.tests.size() != 1 || q.paths.size() != 1 || q.run.repeat != 1))
    throw usage_error("--in-process runs one test of one component once: name it with --only");
  if (!q.trace.empty()) check_output_path(q.trace, "--trace");
  return true;
}
}  // namespace

void print_validate_help(FILE* out) {
  std::fprintf(out, "tests (level, name, what):\n");
  const std::string list = validate_test_list();
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\n', at);
    std::fprintf(out, "  %s\n", list.substr(at, end - at).c_str());
    at = end + 1;
  }
  std::fputs(exit_status_table, out);
}

int run_validate(const std::vector<std::string>& args) {
  validate_request q;
  try {
    if (!request_of(args, q)) return exit_status::done;
  } catch (const usage_error& e) {
    std::fprintf(stderr, "trelvo-host: %s\n", e.what());
    return exit_status::usage;
  }
  if (q.list) {
    std::fputs(validate_test_list().c_str(), host_stdout());
    return exit_status::done;
  }

  if (!q.trace.empty()) write_report_file(q.trace, "");  // each test process appends to it
  if (q.in_process) set_component_timeout(q.timeout);
  const validate::run_outcome outcome =
      validate::validate_components(q.paths, {q.run, q.timeout, q.tests, q.in_process, q.only_failed, q.trace});
  const std::vector<validate::component_report>& reports = outcome.reports;
  if (!q.json.empty()) write_report_file(q.json, validate::json_report(reports, q.run, outcome.several));
  if (!q.junit.empty()) write_report_file(q.junit, validate::junit_report(reports, q.run));
  for (const validate::component_report& r : reports)
    if (r.interrupted) throw host_error("interrupted");
  // A test that failed or a component that did not load is a failure; warnings pass, and skips
  // unless --strict.
  return outcome.failed == 0 ? exit_status::done : exit_status::failed;
}

// __validate-test TEST COMPONENT.dll --seed N --level L --timeout S --report HANDLE: one test, in
// this process, reported on the inherited HANDLE.
int run_validate_child(const std::vector<std::string>& args) {
  if ((args.size() != 10 && !(args.size() == 12 && args[10] == "--trace")) || args[8] != "--report")
    throw host_error("__validate-test TEST COMPONENT.dll --seed N --level L --timeout S --report HANDLE [--trace FILE]");
  report_to_handle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(args[9].c_str(), nullptr, 10))));
  const test_case* test = validate::find_test(args[0]);
  if (test == nullptr) throw host_error("no test '" + args[0] + "'");
  const uint64_t seed = std::strtoull(args[3].c_str(), nullptr, 10);
  const int level = std::atoi(args[5].c_str());
  set_component_timeout(std::strtod(args[7].c_str(), nullptr));
  if (args.size() == 12) validate::start_trace(args[11], test->name);
  validate::run_test_here(*test, from_utf8(args[1]), seed, level);
  return 0;
}

// __validate-identity COMPONENT.dll PART --timeout S --report HANDLE: one part of the component's
// identity, a line each, on the inherited HANDLE, and "done".
int run_validate_identity(const std::vector<std::string>& args) {
  if (args.size() != 6 || args[2] != "--timeout" || args[4] != "--report")
    throw host_error("__validate-identity COMPONENT.dll effects|presets|versions --timeout S --report HANDLE");
  report_to_handle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(args[5].c_str(), nullptr, 10))));
  set_component_timeout(std::strtod(args[3].c_str(), nullptr));
  validate::report_identity(from_utf8(args[0]), args[1]);
  return 0;
}

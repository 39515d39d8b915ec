#pragma once
// The validator's tests, grouped by level; each level includes the ones below it. Each test runs
// in a child process of its own (test_process.h) and reports what it finds.

#include <string>
#include <vector>

#include "player/validator/harness/findings.h"

namespace validate {

struct test_case {
  const char* name;
  int level;
  const char* checks;  // one line for the usage and the reports
  void (*run)(const std::wstring& component, findings& found);
  // The ids of the obligations of docs/authoring.md that the test checks, space-separated.
  const char* obligations;
};

// In the order they run: by level, then as listed.
const std::vector<test_case>& all_tests();
const test_case* find_test(const std::string& name);

// The tests that `list` names (comma-separated names or shell-style patterns, * any run of
// characters, ? any one), in the order of the list and, for a pattern, of the table; each once.
// host_error naming the tests when a name or pattern matches none.
std::vector<const test_case*> tests_named(const std::string& list);

// The table as --list prints it: a line each, "LEVEL NAME WHAT [OBLIGATIONS]".
std::string test_table_text();

// The tests of each level, in the file of the level (level1_loading.cpp, ...).
void add_level1_tests(std::vector<test_case>& tests);
void add_level2_tests(std::vector<test_case>& tests);
void add_level3_tests(std::vector<test_case>& tests);
void add_level3_host_buffer_tests(std::vector<test_case>& tests);  // the host's buffers fenced
void add_level4_audio_tests(std::vector<test_case>& tests);     // what comes out
void add_level4_resource_tests(std::vector<test_case>& tests);  // what processing costs the host
void add_level4_session_tests(std::vector<test_case>& tests);   // a player's session, calls at once
void add_level4_memory_tests(std::vector<test_case>& tests);    // the component's heap guarded
void add_level5_config_tests(std::vector<test_case>& tests);    // the configuration stream
void add_level5_dialog_tests(std::vector<test_case>& tests);    // the settings dialogs
void add_level5_lifetime_tests(std::vector<test_case>& tests);  // loads and unloads
void add_level5_stream_tests(std::vector<test_case>& tests);    // the configuration stream's streams

}  // namespace validate

#pragma once
// The validator's tests, grouped by level; each level includes the ones below it. Each test runs
// in a child process of its own (validate_command.cpp) and reports what it finds.

#include <string>
#include <vector>

#include "player/trelvo-host/validate_support.h"

namespace validate {

struct test_case {
  const char* name;
  int level;
  const char* checks;  // one line for the usage and the reports
  void (*run)(const std::wstring& component, findings& found);
};

// In the order they run: by level, then as listed.
const std::vector<test_case>& all_tests();
const test_case* find_test(const std::string& name);

// The tests of each level, defined where their subject is.
void add_loading_tests(std::vector<test_case>& tests);   // levels 1 to 3 (validate_tests.cpp)
void add_audio_tests(std::vector<test_case>& tests);     // level 4 (validate_audio_tests.cpp)
void add_lifetime_tests(std::vector<test_case>& tests);  // level 5 (validate_tests.cpp)

}  // namespace validate

#include "player/validator/harness/test_table.h"

#include <algorithm>
#include <cstdio>

#include "player/player_kit/host_error.h"

namespace validate {

namespace {

// Shell-style: * any run of characters, ? any one.
bool matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') return matches(pattern + 1, name) || (*name != '\0' && matches(pattern, name + 1));
  return *name != '\0' && (*pattern == '?' || *pattern == *name) && matches(pattern + 1, name + 1);
}

}  // namespace

const std::vector<test_case>& all_tests() {
  static const std::vector<test_case> tests = [] {
    std::vector<test_case> t;
    add_level1_tests(t);
    add_level2_tests(t);
    add_level3_tests(t);
    add_level3_host_buffer_tests(t);
    add_level4_audio_tests(t);
    add_level4_resource_tests(t);
    add_level4_session_tests(t);
    add_level4_memory_tests(t);
    add_level5_config_tests(t);
    add_level5_dialog_tests(t);
    add_level5_lifetime_tests(t);
    add_level5_stream_tests(t);
    std::stable_sort(t.begin(), t.end(), [](const test_case& a, const test_case& b) { return a.level < b.level; });
    return t;
  }();
  return tests;
}

const test_case* find_test(const std::string& name) {
  for (const test_case& t : all_tests())
    if (name == t.name) return &t;
  return nullptr;
}

std::vector<const test_case*> tests_named(const std::string& list) {
  std::vector<const test_case*> tests;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string pattern = list.substr(at, end - at);
    bool any = false;
    for (const test_case& t : all_tests()) {
      if (!matches(pattern.c_str(), t.name)) continue;
      any = true;
      if (std::find(tests.begin(), tests.end(), &t) == tests.end()) tests.push_back(&t);
    }
    if (!any) {
      std::string names;
      for (const test_case& k : all_tests()) names += (names.empty() ? "" : ", ") + std::string(k.name);
      throw usage_error("no test '" + pattern + "'; the tests are " + names);
    }
    at = end + 1;
  }
  return tests;
}

std::string test_table_text() {
  std::string text;
  for (const test_case& t : all_tests()) {
    char head[32];
    std::snprintf(head, sizeof head, "%d %-17s ", t.level, t.name);
    text += head + std::string(t.checks) + " [" + t.obligations + "]\n";
  }
  return text;
}

}  // namespace validate

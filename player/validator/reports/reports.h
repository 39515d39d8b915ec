#pragma once
// The validator's results and the reports CI reads: JSON for scripts, JUnit XML for CI systems.
// Both are written for every run that asked for them, also one whose component does not load.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "player/validator/harness/test_table.h"

namespace validate {

struct test_result {
  const test_case* test;
  uint64_t seed;
  std::string result;  // pass, warn, fail, skip, interrupted
  double seconds = 0;
  std::vector<std::string> details;  // "failure: ...", "warning: ...", "note: ...", "skipped: ..."
  bool ran = false;                  // in a test process of its own (not skipped by the validator)
};

// One component of the run: its results in the order they ran, or none when it is a DLL of a
// folder that is not a component.
struct component_report {
  std::string name;  // as the user wrote it, or the folder and the file's name
  bool not_component = false;
  std::vector<test_result> results;
  double seconds = 0;
  bool interrupted = false;
  bool export_found = false;  // the file is a DLL with the export trelvo_get_interface

  int count(const char* result) const;
  bool passed() const { return count("fail") == 0 && !interrupted; }
};

struct run_settings {
  int level;
  uint64_t seed;
  uint32_t repeat;
  bool strict;
};

// The detail a table line shows: the first failure, else warning, skip reason or note.
std::string first_line_of(const test_result& r);
std::string fixed2(double seconds);
// The figures of the throughput test's notes ("NAME": Nx real time ...), by effect name.
std::vector<std::pair<std::string, double>> times_real_time(const test_result& r);
// A test case's name in the reports: unique within a component under --repeat.
std::string case_name(const test_result& r, const run_settings& run);

// One component: an object of its own; several: an object with all of them in "components".
std::string json_report(const std::vector<component_report>& components, const run_settings& run, bool several);
// A testsuite for each component.
std::string junit_report(const std::vector<component_report>& components, const run_settings& run);

// A report's file must be writable where it is named (`option` names it in the host_error):
// checked before any test runs.
void check_output_path(const std::string& path, const char* option);
// Whether two paths name one file (made whole, letters of either case alike).
bool same_file_path(const std::string& a, const std::string& b);
// host_error "cannot write PATH" when it cannot.
void write_report_file(const std::string& path, const std::string& content);

}  // namespace validate

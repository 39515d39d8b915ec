#pragma once
// A run of the validator over the components the user named: each file, and every DLL of each
// folder, with its table of results and summary printed as it goes, and a total for several.

#include <string>
#include <vector>

#include "player/validator/reports/reports.h"
#include "player/validator/harness/test_table.h"

namespace validate {

// What to run, checked: the tests in their order, the settings and each call's time box.
struct run_plan {
  run_settings run;
  double timeout;
  std::vector<const test_case*> tests;
  bool in_process = false;   // --in-process: the tests here, not each in a process of its own
  bool only_failed = false;  // --only-failed: the table leaves out the tests that passed
  std::string trace;         // --trace FILE, or empty
};

struct run_outcome {
  std::vector<component_report> reports;  // in the order they ran; the last one interrupted ends it
  bool several = false;                   // more than one path, or a folder
  int failed = 0;                         // components that failed
};

run_outcome validate_components(const std::vector<std::string>& paths, const run_plan& plan);

}  // namespace validate

#pragma once
// One test in a process of its own, so that a component that crashes or hangs in one test is
// reported and the others still run. The test process is this program again, with the internal
// command __validate-test; it prints its findings line by line and "done" at the end, on a handle
// of its own that it inherits (its standard streams are the component's to print on):
//   finding failure|warning|note TEXT
//   skip TEXT
// Whatever ends it before "done" (a crash, the time box, the process dying) is the test's result.

#include <cstdint>
#include <string>

#include "player/validator/reports/reports.h"
#include "player/validator/harness/test_table.h"

namespace validate {

// Runs `test` on `component` in a test process with that seed, level and time box, and waits for
// it (Ctrl+C ends it: the result is then "interrupted").
// `trace`, when not empty, is the file every call into the component is appended to (trace.h).
test_result run_test_process(const test_case& test, const std::wstring& component, uint64_t seed, int level,
                             double timeout, const std::string& trace = "");

// validate --in-process: `test` run here, on a thread with a player's stack, for a debugger. It
// isolates nothing: a crash or a hang of the component is this program's, and what the test
// leaves behind (a component loaded, memory) stays for the rest of the run.
test_result run_test_in_process(const test_case& test, const std::wstring& component, uint64_t seed, int level);

// The test process's side: runs `test` here, on a thread with a player's stack, and reports on
// host_stdout() (report_to_handle: the handle it inherited). The time box is set by the caller.
void run_test_here(const test_case& test, const std::wstring& component, uint64_t seed, int level);

}  // namespace validate

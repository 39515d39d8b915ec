/*
 * Turns the paths the user named into a list of entries, then runs the planned tests on one entry
 * after another and prints each result as it comes. A file is checked before any test runs, and a
 * problem found there stands in for the load test. Each entry yields a report, and the reports are
 * added up at the end. An interrupt stops the current entry's tests and keeps the entries after it
 * from starting, but what was gathered so far is still returned.
 */
#include "player/validator/processes/component_run.h"

#include "foundation/platform_types.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "player/player_kit/win32/program_path.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/component_file.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/host_file.h"
#include "player/player_kit/win32/host_output.h"
#include "player/player_kit/win32/text_encoding.h"
#include "player/validator/processes/test_process.h"

namespace validate {

namespace {

// A file the run was given or found in a folder.
struct component_entry {
  std::string name;
  std::wstring path;
  std::string load_error;      // why it cannot be loaded at all, or empty
  bool not_component = false;  // a DLL of a folder without the export: listed, not failed
  bool export_found = false;   // its image has the export
};

enum class export_seen { found, missing, not_mapped };

// Whether the DLL exports trelvo_get_interface, seen without running any of its code. An image
// that cannot be mapped is the load test's to explain.
export_seen entry_export(const std::wstring& path) {
  // The error mode belongs to the whole process, so the old one is put back straight after the
  // load. Meanwhile a file that cannot be opened gives an error code, not a dialog that would hold
  // up the run.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // By its whole path: the search for DLLs leaves out the current folder.
  const HMODULE image = LoadLibraryExW(full_path_of(path).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  SetErrorMode(mode);
  if (image == nullptr) return export_seen::not_mapped;
  const bool found = GetProcAddress(image, "trelvo_get_interface") != nullptr;
  FreeLibrary(image);
  return found ? export_seen::found : export_seen::missing;
}

component_entry entry_of(const std::wstring& path, const std::string& name, bool in_folder) {
  // A file that fails the check returns early with both flags false. A missing export excuses only
  // a DLL found in a folder; a file the user named keeps `not_component` false, so its tests still
  // run.
  component_entry e{name, path, "", false, false};
  try {
    check_component_file(path, name);
  } catch (const host_error& error) {
    e.load_error = error.what();
    return e;
  }
  const export_seen seen = entry_export(path);
  e.not_component = in_folder && seen == export_seen::missing;
  e.export_found = seen == export_seen::found;
  return e;
}

// The components of the run: each file named, and every DLL of each folder named, as a player's
// components folder holds them (by name, not in subfolders).
std::vector<component_entry> entries_of(const std::vector<std::string>& paths) {
  std::vector<component_entry> entries;
  for (const std::string& path : paths) {
    const std::wstring wide = from_utf8(path);
    if (!is_folder(wide)) {
      entries.push_back(entry_of(wide, path, false));
      continue;
    }
    // The path is kept in two forms: `comps` is searched as `comps\*.dll` and shown as
    // `comps/a.dll`, while `comps\` gets no second separator in either.
    const bool ends = path.back() == '/' || path.back() == '\\';
    const std::wstring folder = wide + (ends ? L"" : L"\\");
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((folder + L"*.dll").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.push_back(data.cFileName);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    // The search returns names in whatever order the file system keeps, so sorting makes the order
    // of the reports repeatable.
    std::sort(files.begin(), files.end());
    // A folder without DLLs becomes an entry with a load error, so it shows up as a failure
    // instead of vanishing from the run.
    if (files.empty())
      entries.push_back({path, wide, "cannot load component " + path + ": the folder holds no DLL", false, false});
    for (const std::wstring& file : files)
      entries.push_back(entry_of(folder + file, path + (ends ? "" : "/") + to_utf8(file), true));
  }
  return entries;
}

void print_result_line(const test_result& r, bool only_failed) {
  if (only_failed && r.result == "pass") return;
  std::string detail = first_line_of(r);
  // A detail of 150 bytes becomes 107 bytes and three dots, 110 in all. Only the table is
  // shortened; the details printed after it are whole.
  if (detail.size() > 110) detail = detail.substr(0, 107) + "...";
  std::fprintf(host_stdout(), "%-18s %5d  %-6s %6s s  %s\n", r.test->name, r.test->level, r.result.c_str(),
               fixed2(r.seconds).c_str(), detail.c_str());
  std::fflush(host_stdout());
}

// Runs the request's tests on one component, printing its table and summary.
component_report validate_component(const component_entry& c, const run_plan& plan) {
  const run_settings& run = plan.run;
  const auto seed_text = [](uint64_t seed) { return static_cast<unsigned long long>(seed); };
  component_report report{c.name, c.not_component, {}, 0, false, c.export_found};
  std::fprintf(host_stdout(), "validating %s at level %d, seed %llu (replay: --seed %llu)\n", c.name.c_str(), run.level,
               seed_text(run.seed), seed_text(run.seed));
  if (c.not_component) {
    std::fprintf(host_stdout(), "not a component (no trelvo_get_interface export): skipped\n");
    return report;
  }
  std::fprintf(host_stdout(), "%-18s %5s  %-6s %8s  %s\n", "test", "level", "result", "time", "detail");
  std::fflush(host_stdout());
  // Turns false through the file check or a failed load test. From then on the remaining tests are
  // recorded as skipped without being run.
  bool loads = c.load_error.empty();
  if (!loads) {
    // The file's own problem is the load test's finding, whatever tests were asked for.
    std::fprintf(stderr, "trelvo-host: %s\n", c.load_error.c_str());
    test_result r{find_test("load"), run.seed, "fail", 0, {"failure: " + c.load_error}, false};
    print_result_line(r, plan.only_failed);
    report.results.push_back(std::move(r));
  }
  const auto start = std::chrono::steady_clock::now();
  for (const test_case* t : plan.tests) {
    // Each repeat has its own seed: seed 100 with three repeats runs 100, 101 and 102. The result
    // keeps that seed, so one failing repeat can be replayed alone.
    for (uint32_t k = 0; k < run.repeat && !report.interrupted; ++k) {
      if (console_interrupted()) {
        report.interrupted = true;
        break;
      }
      // The file check has already recorded a load failure, and a second entry would count it
      // twice.
      if (!c.load_error.empty() && std::string(t->name) == "load") continue;
      test_result r{t, run.seed + k, "skip", 0, {}, false};
      if (!loads) {  // one cause, one failure: the tests after a failed load do not run
        r.details.push_back("skipped: the component does not load");
      } else {
        // The time box and the trace file are handed only to a test in its own process.
        r = plan.in_process ? run_test_in_process(*t, c.path, run.seed + k, run.level)
                            : run_test_process(*t, c.path, run.seed + k, run.level, plan.timeout, plan.trace);
        // This looks at the test's own result, before `--strict` rewrites it: a load test that was
        // merely skipped may become a failure below, yet the tests after it still run.
        if (std::string(t->name) == "load" && r.result == "fail") loads = false;
        if (r.result == "skip" && run.strict) {
          r.result = "fail";
          r.details.insert(r.details.begin(),
                           "failure: skipped, and --strict fails a skip: " + first_line_of(r));
        }
      }
      print_result_line(r, plan.only_failed);
      // Must be read before the result is moved into the report on the next line.
      report.interrupted = r.result == "interrupted";
      report.results.push_back(std::move(r));
    }
    // The flag ends the repeats through the inner loop's condition; this ends the tests.
    if (report.interrupted) break;
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Everything each failed, warned or skipped-by-its-test test found, then how to replay the failures.
  for (const test_result& r : report.results) {
    // Skips that never ran, such as those after a failed load, are left out because they have no
    // findings of their own.
    if (r.result != "fail" && r.result != "warn" && !(r.result == "skip" && r.ran)) continue;
    std::fprintf(host_stdout(), "\n%s (level %d, seed %llu): %s\n", r.test->name, r.test->level, seed_text(r.seed),
                 r.result.c_str());
    for (const std::string& d : r.details) std::fprintf(host_stdout(), "  %s\n", d.c_str());
  }
  std::fprintf(host_stdout(), "\n%d passed, %d with warnings, %d failed, %d skipped in %s s; seed %llu%s\n",
               report.count("pass"), report.count("warn"), report.count("fail"), report.count("skip"),
               fixed2(report.seconds).c_str(), seed_text(run.seed),
               report.interrupted ? "; interrupted: the tests after it did not run" : "");
  for (const test_result& r : report.results) {
    // A load failure made from the file check has not run either, so it gets no replay line.
    if (r.result != "fail" || !r.ran) continue;
    std::fprintf(host_stdout(), "replay: trelvo-host validate %s --level %d --seed %llu --only %s%s\n", c.name.c_str(),
                 run.level, seed_text(r.seed), r.test->name, run.strict ? " --strict" : "");
  }
  std::fflush(host_stdout());
  return report;
}


}  // namespace

run_outcome validate_components(const std::vector<std::string>& paths, const run_plan& plan) {
  const std::vector<component_entry> entries = entries_of(paths);
  run_outcome outcome;
  // `paths` must not be empty, since its first element is read. A single folder counts as several
  // even when it holds one DLL, so it gets the total line too.
  const bool several = outcome.several = entries.size() > 1 || paths.size() > 1 || is_folder(from_utf8(paths.front()));
  std::vector<component_report>& reports = outcome.reports;
  for (const component_entry& e : entries) {
    reports.push_back(validate_component(e, plan));
    // The interrupted report stays in the list and is counted below.
    if (reports.back().interrupted) break;
    if (several) std::fprintf(host_stdout(), "\n");
  }
  int passed = 0, others = 0;
  // A reference, so the counting below fills in the outcome itself.
  int& failed = outcome.failed;
  double seconds = 0;
  for (const component_report& r : reports) {
    (r.not_component ? others : r.passed() ? passed : failed) += 1;
    seconds += r.seconds;
  }
  if (several) {
    std::fprintf(host_stdout(),
                 "%zu DLLs: %d components passed, %d failed, %d not components (skipped) in %s s; seed %llu\n",
                 reports.size(), passed, failed, others, fixed2(seconds).c_str(),
                 static_cast<unsigned long long>(plan.run.seed));
    std::fflush(host_stdout());
  }
  return outcome;
}

}  // namespace validate

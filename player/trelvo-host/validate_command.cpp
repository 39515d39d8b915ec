// validate COMPONENT.dll: runs the validator's tests (validate_tests.h) on a component, each in a
// child process of its own, so that a component that crashes or hangs in one test is reported
// and the others still run. The child is this program again, with the internal command
// run_validate_child; it prints its findings line by line and "done" at the end, on a handle of
// its own that it inherits (its standard streams are the component's to print on):
//   finding failure|warning|note TEXT
// Whatever ends it before "done" (a crash, the time box, the process dying) is the test's result.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/trelvo-host/command_start.h"
#include "player/trelvo-host/host_output.h"
#include "player/trelvo-host/commands.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/component_faults.h"
#include "player/trelvo-host/component_file.h"
#include "player/trelvo-host/component_timeout.h"
#include "player/trelvo-host/console_interrupt.h"
#include "player/host_kit/host_error.h"
#include "player/trelvo-host/host_file.h"
#include "player/trelvo-host/validate_child_process.h"
#include "player/trelvo-host/validate_reports.h"
#include "player/trelvo-host/validate_stack.h"
#include "player/trelvo-host/validate_tests.h"

namespace {

using validate::component_report;
using validate::child_capture;
using validate::for_each_line;
using validate::quoted_argument;
using validate::test_case;
using validate::test_result;

// ------------------------------------------------------------------ the child

LONG WINAPI report_test_crash(EXCEPTION_POINTERS* pointers) {
  std::fprintf(host_stdout(), "crash %s\n", crash_description(*pointers->ExceptionRecord).c_str());
  std::fflush(host_stdout());
  TerminateProcess(GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void report_test_thread_end(const std::string& call) {
  std::fprintf(host_stdout(), "thread-ended %s\n", call.c_str());
  std::fflush(host_stdout());
  TerminateProcess(GetCurrentProcess(), 3);
}

// ------------------------------------------------------------------ the parent

// Text of a process's stream for a one-line detail: control characters as spaces, cut short.
std::string excerpt(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, 60)) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  if (text.size() > 60) return out + "...";
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A job that holds a test process and whatever it starts (the identity tests start a second
// process): ending the job ends them all, also one that the test process was still starting
// (under Wine, a process whose parent is ended while it starts it is left suspended for ever),
// and closing the handle ends what is left, however this process ends.
class test_job {
 public:
  test_job() : job_(CreateJobObjectW(nullptr, nullptr)) {
    if (job_ == nullptr) throw host_error("cannot make a job for a test process: " + system_message(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  test_job(const test_job&) = delete;
  test_job& operator=(const test_job&) = delete;
  ~test_job() { CloseHandle(job_); }

  // Starts `command` in the job, suspended until it is in it.
  PROCESS_INFORMATION start(std::wstring command, STARTUPINFOW& startup) {
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &child))
      throw host_error("cannot start a test process: " + system_message(GetLastError()));
    if (!AssignProcessToJobObject(job_, child.hProcess)) {
      const DWORD code = GetLastError();
      TerminateProcess(child.hProcess, 1);
      CloseHandle(child.hThread);
      CloseHandle(child.hProcess);
      throw host_error("cannot put a test process in its job: " + system_message(code));
    }
    ResumeThread(child.hThread);
    return child;
  }
  void end_all() { TerminateJobObject(job_, 1); }

 private:
  HANDLE job_;
};

// Runs one test in a child process; its result.
test_result run_child(const test_case& test, const std::wstring& component, uint64_t seed, int level, double timeout) {
  test_result r{&test, seed, "fail", 0, {}, true};
  // The child reports on a handle of its own, so that no line the component prints can pass for
  // its report; what lands on its standard output and error is the component's (and the host's
  // own last words on standard error: a crash, the time box).
  const child_capture report, output, errors;
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = quoted_argument(std::wstring(exe, n)) + L" __validate-test " + from_utf8(test.name) + L" " +
                         quoted_argument(component) + L" --seed " + std::to_wstring(seed) + L" --level " +
                         std::to_wstring(level) + L" --timeout " + from_utf8(std::to_string(timeout)) + L" --report " +
                         std::to_wstring(reinterpret_cast<uintptr_t>(report.handle()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output.handle();
  startup.hStdError = errors.handle();
  test_job job;
  const auto start = std::chrono::steady_clock::now();
  const PROCESS_INFORMATION child = job.start(command, startup);
  // The child's time box ends it when a call does not answer; this bound is for the host's own
  // part of a test, far beyond what any takes.
  const DWORD bound = timeout <= 0 ? INFINITE : static_cast<DWORD>(std::min(timeout * 20.0 + 120.0, 86400.0) * 1000.0);
  // Ctrl+C ends the test process too: its result is the interrupt's, not the component's.
  const HANDLE ends[2] = {child.hProcess, console_interrupt_event()};
  const DWORD ended = WaitForMultipleObjects(ends[1] != nullptr ? 2 : 1, ends, FALSE, bound);
  const bool killed = ended == WAIT_TIMEOUT, interrupted = ended == WAIT_OBJECT_0 + 1;
  if (killed || interrupted) {
    job.end_all();
    WaitForSingleObject(child.hProcess, INFINITE);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  if (interrupted) {
    r.result = "interrupted";
    r.details.push_back("note: interrupted (Ctrl+C); the test process was ended");
    return r;
  }
  bool done = false, failed = false, warned = false, skipped = false;
  std::string crash, thread_ended, other;
  for_each_line(report.text(), [&](const std::string& line) {
    if (line == "done") {
      done = true;
    } else if (line.rfind("finding ", 0) == 0) {
      const std::string rest = line.substr(8);
      const std::size_t space = rest.find(' ');
      const std::string kind = rest.substr(0, space), what = space == std::string::npos ? "" : rest.substr(space + 1);
      if (kind == "failure") failed = true;
      if (kind == "warning") warned = true;
      r.details.push_back(kind + ": " + what);
    } else if (line.rfind("skip ", 0) == 0) {
      skipped = true;
      r.details.push_back("skipped: " + line.substr(5));
    } else if (line.rfind("crash ", 0) == 0) {
      crash = line.substr(6);
    } else if (line.rfind("thread-ended ", 0) == 0) {
      thread_ended = line.substr(13);
    }
  });
  for_each_line(errors.text(), [&](const std::string& line) {
    if (!line.empty() && other.size() < 600) other += (other.empty() ? "" : " | ") + line;
  });
  // A host that streams audio on its standard output gets whatever a component prints there in
  // the middle of the audio.
  uint64_t printed = 0;
  const std::string on_output = output.text(&printed);
  if (printed != 0) {
    failed = true;
    r.details.push_back("failure: the component wrote " + std::to_string(printed) +
                        " bytes to standard output, where a host may be streaming audio: \"" + excerpt(on_output) + "\"");
  }
  if (!done) {
    failed = true;
    if (!crash.empty()) {
      r.details.push_back("failure: crashed with " + crash);
    } else if (!thread_ended.empty()) {
      r.details.push_back("failure: the component ended the thread of its call inside " + thread_ended +
                          " (ExitThread): a host's thread must come back from every call");
    } else if (killed) {
      r.details.push_back("failure: the test did not end within " + std::to_string(bound / 1000) + " s; ended it");
    } else if (other.find("did not answer within") != std::string::npos) {
      r.details.push_back("failure: hangs: " + other.substr(other.find("the component did not answer")));
      other.clear();
    } else {
      char status[64];
      // An exception the process could not report (a stack overflow leaves no stack to do it on)
      // is its exit status.
      const std::string named = code >= 0xC0000000u ? " (" + std::string(exception_name(code)) + ")" : "";
      std::snprintf(status, sizeof status, code >= 0xC0000000u ? "%08lX" : "%lu", static_cast<unsigned long>(code));
      r.details.push_back(std::string("failure: the process ended during the test with exit status ") + status + named +
                          (code == 3
                               ? " (abort: std::terminate, as when a C++ exception of the component's own compiler "
                                 "leaves it, which no player can catch)"
                               : ""));
    }
    if (!other.empty()) r.details.push_back("output: " + other);
  } else if (!other.empty()) {
    r.details.push_back("note: the component wrote to standard error: " + excerpt(other));
  }
  r.result = failed ? "fail" : skipped ? "skip" : warned ? "warn" : "pass";
  return r;
}

void write_file(const std::string& path, const std::string& content) {
  FILE* f = _wfopen(from_utf8(path).c_str(), L"wb");
  if (f == nullptr) throw host_error("cannot write " + path);
  const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  if (std::fclose(f) != 0 || !ok) throw host_error("cannot write " + path);
}

}  // namespace

const option_spec level_option = {"--level", nullptr, "1..5",
                                  "how far to go (default 5): each level includes those below it"};
const option_spec validate_seed_option = {"--seed", nullptr, "N",
                                          "of the random inputs (default: new each run; the report prints it)"};
const option_spec repeat_option = {"--repeat", nullptr, "N",
                                   "run each test N times, with the seeds S, S+1, ... (default 1)"};
const option_spec only_option = {"--only", nullptr, "TESTS",
                                 "run only these tests, at any level: names or patterns with * and ?,\n"
                                 "comma-separated (--only 'config-*,load')"};
const option_spec skip_option = {"--skip", nullptr, "TESTS", "leave these tests out: names or patterns, as --only"};
const option_spec strict_option = {"--strict", nullptr, nullptr,
                                   "a test skipped for want of something here (the dialogs without a\n"
                                   "display) fails the run"};
const option_spec list_option = {"--list", nullptr, nullptr, "print the tests (level, name, what they check) and exit"};
const option_spec json_option = {"--json", nullptr, "FILE", "write the results as JSON"};
const option_spec junit_option = {"--junit", nullptr, "FILE", "write the results as JUnit XML"};

std::string validate_test_list() {
  std::string text;
  for (const test_case& t : validate::all_tests()) {
    char line[160];
    std::snprintf(line, sizeof line, "%d %-17s %s\n", t.level, t.name, t.checks);
    text += line;
  }
  return text;
}

namespace {

using validate::run_settings;

// validate's exit statuses; 3 is trelvo-host's own crash (main.cpp).
constexpr int exit_all_passed = 0, exit_failure = 1, exit_bad_usage = 2;
const char* const exit_statuses =
    "exit status: 0 every test passed (warnings allowed; skips too, unless --strict), 1 a test\n"
    "  failed, a component did not load or the run was interrupted, 2 bad usage (nothing was\n"
    "  run), 3 trelvo-host itself crashed\n";

// Shell-style: * any run of characters, ? any one.
bool matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') return matches(pattern + 1, name) || (*name != '\0' && matches(pattern, name + 1));
  return *name != '\0' && (*pattern == '?' || *pattern == *name) && matches(pattern + 1, name + 1);
}

// The tests that `list` names (comma-separated names or patterns), in the order of the list and,
// for a pattern, of the table; each once.
std::vector<const test_case*> tests_named(const std::string& list) {
  std::vector<const test_case*> tests;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string pattern = list.substr(at, end - at);
    bool any = false;
    for (const test_case& t : validate::all_tests()) {
      if (!matches(pattern.c_str(), t.name)) continue;
      any = true;
      if (std::find(tests.begin(), tests.end(), &t) == tests.end()) tests.push_back(&t);
    }
    if (!any) {
      std::string names;
      for (const test_case& k : validate::all_tests()) names += (names.empty() ? "" : ", ") + std::string(k.name);
      throw host_error("no test '" + pattern + "'; the tests are " + names);
    }
    at = end + 1;
  }
  return tests;
}

// A report's file must be writable where it is named: checked before any test runs.
void check_output_path(const std::string& path, const char* option) {
  const std::wstring wide = from_utf8(path);
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  const std::wstring whole = n != 0 && n < MAX_PATH ? std::wstring(full, n) : wide;
  if (is_folder(whole)) throw host_error(std::string(option) + " " + path + ": it is a folder");
  const std::wstring folder = whole.substr(0, whole.find_last_of(L"\\/") + 1);
  if (!folder.empty() && !is_folder(folder))
    throw host_error(std::string(option) + " " + path + ": the folder " + path.substr(0, path.find_last_of("/\\")) +
                     " does not exist");
}

// The initial values are the defaults for options not given. The seed 0 only holds the place:
// request_of replaces it before a run unless --seed was given.
struct validate_request {
  run_settings run{5, 0, 1, false};
  double timeout = default_component_timeout_seconds;
  std::string json, junit;
  // Borrowed pointers into the test table. --skip is applied by comparing addresses, so
  // tests_named and all_tests must hand out the same objects.
  std::vector<const test_case*> tests;
  std::vector<std::string> paths;
  bool list = false;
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
    } else if (option == &timeout_option) {
      q.timeout = parse_number(value, "--timeout", 0.0, 86400.0);
    } else {
      return false;
    }
    return true;
  };
  const parsed_command start = command_start("validate", args, take_option);
  if (start.help) return false;
  if (q.list) return true;
  if (start.arguments.empty())
    throw host_error("validate takes one COMPONENT.dll or more, or folders of them (try trelvo-host validate --help)");
  q.paths = start.arguments;
  if (!q.json.empty()) check_output_path(q.json, "--json");
  if (!q.junit.empty()) check_output_path(q.junit, "--junit");
  if (!seed_given) q.run.seed = (GetTickCount64() * 2654435761u ^ GetCurrentProcessId()) & 0xFFFFFFFFu;
  if (only.empty()) {
    for (const test_case& t : validate::all_tests())
      if (t.level <= q.run.level) only.push_back(&t);
  }
  for (const test_case* t : only)
    if (std::find(skip.begin(), skip.end(), t) == skip.end()) q.tests.push_back(t);
  return true;
}

// A file the run was given or found in a folder.
struct component_entry {
  std::string name;
  std::wstring path;
  std::string load_error;      // why it cannot be loaded at all, or empty
  bool not_component = false;  // a DLL of a folder without the export: listed, not failed
};

// Whether the DLL exports trelvo_get_interface, seen without running any of its code. True when
// the image cannot be mapped: the load test says why.
bool exports_entry(const std::wstring& path) {
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const HMODULE image = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  SetErrorMode(mode);
  if (image == nullptr) return true;
  const bool found = GetProcAddress(image, "trelvo_get_interface") != nullptr;
  FreeLibrary(image);
  return found;
}

component_entry entry_of(const std::wstring& path, const std::string& name, bool in_folder) {
  component_entry e{name, path, "", false};
  try {
    check_component_file(path, name);
  } catch (const host_error& error) {
    e.load_error = error.what();
    return e;
  }
  e.not_component = in_folder && !exports_entry(path);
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
    std::sort(files.begin(), files.end());
    if (files.empty())
      entries.push_back({path, wide, "cannot load component " + path + ": the folder holds no DLL", false});
    for (const std::wstring& file : files)
      entries.push_back(entry_of(folder + file, path + (ends ? "" : "/") + to_utf8(file), true));
  }
  return entries;
}

void print_result_line(const test_result& r) {
  std::string detail = validate::first_line_of(r);
  if (detail.size() > 110) detail = detail.substr(0, 107) + "...";
  std::fprintf(host_stdout(), "%-18s %5d  %-6s %6s s  %s\n", r.test->name, r.test->level, r.result.c_str(),
               validate::fixed2(r.seconds).c_str(), detail.c_str());
  std::fflush(host_stdout());
}

// Runs the request's tests on one component, printing its table and summary.
component_report validate_component(const component_entry& c, const validate_request& q) {
  const run_settings& run = q.run;
  const auto seed_text = [](uint64_t seed) { return static_cast<unsigned long long>(seed); };
  component_report report{c.name, c.not_component, {}, 0, false};
  std::fprintf(host_stdout(), "validating %s at level %d, seed %llu (replay: --seed %llu)\n", c.name.c_str(), run.level,
               seed_text(run.seed), seed_text(run.seed));
  if (c.not_component) {
    std::fprintf(host_stdout(), "not a component (no trelvo_get_interface export): skipped\n");
    return report;
  }
  std::fprintf(host_stdout(), "%-18s %5s  %-6s %8s  %s\n", "test", "level", "result", "time", "detail");
  std::fflush(host_stdout());
  bool loads = c.load_error.empty();
  if (!loads) {
    // The file's own problem is the load test's finding, whatever tests were asked for.
    std::fprintf(stderr, "trelvo-host: %s\n", c.load_error.c_str());
    test_result r{validate::find_test("load"), run.seed, "fail", 0, {"failure: " + c.load_error}, false};
    print_result_line(r);
    report.results.push_back(std::move(r));
  }
  const auto start = std::chrono::steady_clock::now();
  for (const test_case* t : q.tests) {
    for (uint32_t k = 0; k < run.repeat && !report.interrupted; ++k) {
      if (console_interrupted()) {
        report.interrupted = true;
        break;
      }
      if (!c.load_error.empty() && std::string(t->name) == "load") continue;
      test_result r{t, run.seed + k, "skip", 0, {}, false};
      if (!loads && t->level > 1) {
        r.details.push_back("skipped: the component does not load");
      } else {
        r = run_child(*t, c.path, run.seed + k, run.level, q.timeout);
        if (std::string(t->name) == "load" && r.result == "fail") loads = false;
        if (r.result == "skip" && run.strict) {
          r.result = "fail";
          r.details.insert(r.details.begin(),
                           "failure: skipped, and --strict fails a skip: " + validate::first_line_of(r));
        }
      }
      print_result_line(r);
      report.interrupted = r.result == "interrupted";
      report.results.push_back(std::move(r));
    }
    if (report.interrupted) break;
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Everything each failed, warned or skipped-by-its-test test found, then how to replay the failures.
  for (const test_result& r : report.results) {
    if (r.result != "fail" && r.result != "warn" && !(r.result == "skip" && r.ran)) continue;
    std::fprintf(host_stdout(), "\n%s (level %d, seed %llu): %s\n", r.test->name, r.test->level, seed_text(r.seed),
                 r.result.c_str());
    for (const std::string& d : r.details) std::fprintf(host_stdout(), "  %s\n", d.c_str());
  }
  std::fprintf(host_stdout(), "\n%d passed, %d with warnings, %d failed, %d skipped in %s s; seed %llu%s\n",
               report.count("pass"), report.count("warn"), report.count("fail"), report.count("skip"),
               validate::fixed2(report.seconds).c_str(), seed_text(run.seed),
               report.interrupted ? "; interrupted: the tests after it did not run" : "");
  for (const test_result& r : report.results) {
    if (r.result != "fail" || !r.ran) continue;
    std::fprintf(host_stdout(), "replay: trelvo-host validate %s --level %d --seed %llu --only %s%s\n", c.name.c_str(),
                 run.level, seed_text(r.seed), r.test->name, run.strict ? " --strict" : "");
  }
  std::fflush(host_stdout());
  return report;
}

}  // namespace

void print_validate_help(FILE* out) {
  std::fprintf(out, "tests (level, name, what):\n");
  const std::string list = validate_test_list();
  // Each line of the list, the last included, must end in a newline. For "ab\ncd\n" the cuts are
  // at 2 and 5 and the loop ends at 6; without the last newline, end + 1 would wrap to 0 and start
  // over.
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\n', at);
    std::fprintf(out, "  %s\n", list.substr(at, end - at).c_str());
    at = end + 1;
  }
  std::fputs(exit_statuses, out);
}

int run_validate(const std::vector<std::string>& args) {
  validate_request q;
  try {
    if (!request_of(args, q)) return exit_all_passed;
  } catch (const host_error& e) {
    std::fprintf(stderr, "trelvo-host: %s\n", e.what());
    return exit_bad_usage;
  }
  if (q.list) {
    std::fputs(validate_test_list().c_str(), host_stdout());
    return exit_all_passed;
  }

  const std::vector<component_entry> entries = entries_of(q.paths);
  const bool several = entries.size() > 1 || q.paths.size() > 1 || is_folder(from_utf8(q.paths.front()));
  std::vector<component_report> reports;
  for (const component_entry& e : entries) {
    reports.push_back(validate_component(e, q));
    if (reports.back().interrupted) break;
    if (several) std::fprintf(host_stdout(), "\n");
  }
  int passed = 0, failed = 0, others = 0;
  double seconds = 0;
  for (const component_report& r : reports) {
    (r.not_component ? others : r.passed() ? passed : failed) += 1;
    seconds += r.seconds;
  }
  if (several) {
    std::fprintf(host_stdout(),
                 "%zu DLLs: %d components passed, %d failed, %d not components (skipped) in %s s; seed %llu\n",
                 reports.size(), passed, failed, others, validate::fixed2(seconds).c_str(),
                 static_cast<unsigned long long>(q.run.seed));
    std::fflush(host_stdout());
  }
  if (!q.json.empty()) write_file(q.json, validate::json_report(reports, q.run, several));
  if (!q.junit.empty()) write_file(q.junit, validate::junit_report(reports, q.run));
  for (const component_report& r : reports)
    if (r.interrupted) throw host_error("interrupted");
  return failed == 0 ? exit_all_passed : exit_failure;
}

// __validate-test TEST COMPONENT.dll --seed N --level L --timeout S --report HANDLE: one test, in
// this process, reported on the inherited HANDLE.
int run_validate_child(const std::vector<std::string>& args) {
  SetUnhandledExceptionFilter(&report_test_crash);
  report_thread_ends_with(&report_test_thread_end);
  // DLLs are found as in a player's process: among the system DLLs and what is loaded, never in
  // the current folder, PATH or this program's folder (GCC's runtime DLLs).
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (args.size() != 10 || args[8] != "--report")
    throw host_error("__validate-test TEST COMPONENT.dll --seed N --level L --timeout S --report HANDLE");
  report_to_handle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(args[9].c_str(), nullptr, 10))));
  const test_case* test = validate::find_test(args[0]);
  if (test == nullptr) throw host_error("no test '" + args[0] + "'");
  const uint64_t seed = std::strtoull(args[3].c_str(), nullptr, 10);
  const int level = std::atoi(args[5].c_str());
  set_component_timeout(std::strtod(args[7].c_str(), nullptr));
  // Each test draws its own numbers from the seed, so that --only replays it alone.
  uint64_t mixed = seed;
  for (const char* c = test->name; *c != 0; ++c) mixed = mixed * 131 + static_cast<unsigned char>(*c);
  validate::findings found(level, mixed);
  const std::wstring component = from_utf8(args[1]);
  // On a thread with the stack of a player's audio thread, not this program's larger one.
  validate::player_thread([&] {
    try {
      test->run(component, found);
    } catch (const validate::test_skip& skip) {
      std::fprintf(host_stdout(), "skip %s\n", skip.text.c_str());
    } catch (const validate::test_stop& stop) {
      found.fail(stop.text);
    } catch (const std::exception& e) {
      found.fail(std::string("an exception came out of the component: ") + e.what());
    } catch (...) {
      found.fail("an exception of unknown type came out of the component");
    }
  }).join();
  std::fprintf(host_stdout(), "done\n");
  std::fflush(host_stdout());
  return 0;
}

#include "player/validator/processes/test_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "player/player_kit/win32/program_path.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/component_faults.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/host_output.h"
#include "player/player_kit/win32/text_encoding.h"
#include "player/validator/processes/child_process.h"
#include "player/validator/processes/player_stack.h"

namespace validate {

namespace {

// ------------------------------------------------------------------ the test process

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
    const uninterrupted_step starting;  // no end of this process between starting the child and its job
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

}  // namespace

test_result run_test_process(const test_case& test, const std::wstring& component, uint64_t seed, int level,
                             double timeout, const std::string& trace) {
  test_result r{&test, seed, "fail", 0, {}, true};
  // The child reports on a handle of its own, so that no line the component prints can pass for
  // its report; what lands on its standard output and error is the component's (and the host's
  // own last words on standard error: a crash, the time box).
  const child_capture report, output, errors;
  std::wstring command = quoted_argument(program_path()) + L" __validate-test " + from_utf8(test.name) + L" " +
                         quoted_argument(component) + L" --seed " + std::to_wstring(seed) + L" --level " +
                         std::to_wstring(level) + L" --timeout " + from_utf8(std::to_string(timeout)) + L" --report " +
                         std::to_wstring(reinterpret_cast<uintptr_t>(report.handle())) +
                         (trace.empty() ? L"" : L" --trace " + quoted_argument(from_utf8(trace)));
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

namespace {

// The seed a test draws its numbers from: each its own, so that --only replays it alone.
uint64_t seed_of(const test_case& test, uint64_t seed) {
  uint64_t mixed = seed;
  for (const char* c = test.name; *c != 0; ++c) mixed = mixed * 131 + static_cast<unsigned char>(*c);
  return mixed;
}

// Runs the test on a thread with the stack of a player's audio thread, not this program's larger
// one. A stop or an exception that ends it is a failure; a skip goes to `on_skip`.
template <class on_skip_t>
void run_on_player_thread(const test_case& test, const std::wstring& component, findings& found, on_skip_t on_skip) {
  player_thread([&] {
    try {
      test.run(component, found);
    } catch (const test_skip& skip) {
      on_skip(skip.text);
    } catch (const test_stop& stop) {
      found.fail(stop.text);
    } catch (const std::exception& e) {
      found.fail(std::string("an exception came out of the component: ") + e.what());
    } catch (...) {
      found.fail("an exception of unknown type came out of the component");
    }
  }).join();
}

std::vector<std::string>* in_process_details = nullptr;
void collect_finding(const char* kind, const std::string& text) { in_process_details->push_back(std::string(kind) + ": " + text); }

}  // namespace

test_result run_test_in_process(const test_case& test, const std::wstring& component, uint64_t seed, int level) {
  test_result r{&test, seed, "fail", 0, {}, true};
  in_process_details = &r.details;
  set_finding_sink(&collect_finding);
  findings found(level, seed_of(test, seed));
  bool skipped = false;
  const auto start = std::chrono::steady_clock::now();
  run_on_player_thread(test, component, found, [&](const std::string& why) {
    r.details.push_back("skipped: " + why);
    skipped = true;
  });
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  set_finding_sink(nullptr);
  bool warned = false;
  for (const std::string& d : r.details) warned = warned || d.rfind("warning:", 0) == 0;
  r.result = found.failed() ? "fail" : skipped ? "skip" : warned ? "warn" : "pass";
  return r;
}

void run_test_here(const test_case& test, const std::wstring& component, uint64_t seed, int level) {
  SetUnhandledExceptionFilter(&report_test_crash);
  report_thread_ends_with(&report_test_thread_end);
  // DLLs are found as in a player's process: among the system DLLs and what is loaded, never in
  // the current folder, PATH or this program's folder (GCC's runtime DLLs).
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  findings found(level, seed_of(test, seed));
  run_on_player_thread(test, component, found,
                       [](const std::string& why) { std::fprintf(host_stdout(), "skip %s\n", why.c_str()); });
  std::fprintf(host_stdout(), "done\n");
  std::fflush(host_stdout());
}

}  // namespace validate

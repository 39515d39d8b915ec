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

#include "player/trelvo-host/command_line.h"
#include "player/trelvo-host/host_output.h"
#include "player/trelvo-host/commands.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/component_faults.h"
#include "player/trelvo-host/component_file.h"
#include "player/trelvo-host/component_timeout.h"
#include "player/trelvo-host/console_interrupt.h"
#include "player/host_kit/host_error.h"
#include "player/trelvo-host/validate_stack.h"
#include "player/trelvo-host/validate_tests.h"

namespace {

using validate::test_case;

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

struct test_result {
  const test_case* test;
  uint64_t seed;
  std::string result;  // pass, warn, fail, skip, interrupted
  double seconds = 0;
  std::vector<std::string> details;  // "failure: ...", "warning: ...", "note: ..."
};

std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// A temporary file a child process inherits and writes, read back once it has ended; the file
// system removes it when the handle goes.
class child_capture {
 public:
  child_capture() {
    wchar_t temp[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetTempFileNameW(temp, L"tvl", 0, file);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle_ = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw host_error("cannot make a temporary file: " + system_message(GetLastError()));
  }
  child_capture(const child_capture&) = delete;
  child_capture& operator=(const child_capture&) = delete;
  ~child_capture() { CloseHandle(handle_); }

  HANDLE handle() const { return handle_; }
  // What was written, up to 1 MiB, and how many bytes in all.
  std::string text(uint64_t* total = nullptr) const {
    LARGE_INTEGER size{};
    GetFileSizeEx(handle_, &size);
    if (total != nullptr) *total = static_cast<uint64_t>(size.QuadPart);
    std::string text;
    SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (text.size() < (1u << 20) && ReadFile(handle_, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
  }

 private:
  HANDLE handle_;
};

// Calls `take` with each line of `text`, without its line end.
template <class Take>
void for_each_line(const std::string& text, Take take) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    take(line);
    at = end + 1;
  }
}

// Text of a process's stream for a one-line detail: control characters as spaces, cut short.
std::string excerpt(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, 60)) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  if (text.size() > 60) return out + "...";
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Runs one test in a child process; its result.
test_result run_child(const test_case& test, const std::wstring& component, uint64_t seed, int level, double timeout) {
  test_result r{&test, seed, "fail", 0, {}};
  // The child reports on a handle of its own, so that no line the component prints can pass for
  // its report; what lands on its standard output and error is the component's (and the host's
  // own last words on standard error: a crash, the time box).
  const child_capture report, output, errors;
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = quoted(std::wstring(exe, n)) + L" __validate-test " + from_utf8(test.name) + L" " +
                         quoted(component) + L" --seed " + std::to_wstring(seed) + L" --level " +
                         std::to_wstring(level) + L" --timeout " + from_utf8(std::to_string(timeout)) + L" --report " +
                         std::to_wstring(reinterpret_cast<uintptr_t>(report.handle()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output.handle();
  startup.hStdError = errors.handle();
  PROCESS_INFORMATION child{};
  const auto start = std::chrono::steady_clock::now();
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
    throw host_error("cannot start a test process: " + system_message(GetLastError()));
  // The child's time box ends it when a call does not answer; this bound is for the host's own
  // part of a test, far beyond what any takes.
  const DWORD bound = timeout <= 0 ? INFINITE : static_cast<DWORD>(std::min(timeout * 20.0 + 120.0, 86400.0) * 1000.0);
  // Ctrl+C ends the test process too: its result is the interrupt's, not the component's.
  const HANDLE ends[2] = {child.hProcess, console_interrupt_event()};
  const DWORD ended = WaitForMultipleObjects(ends[1] != nullptr ? 2 : 1, ends, FALSE, bound);
  const bool killed = ended == WAIT_TIMEOUT, interrupted = ended == WAIT_OBJECT_0 + 1;
  if (killed || interrupted) {
    TerminateProcess(child.hProcess, 1);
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
  bool done = false, failed = false, warned = false;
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
  r.result = failed ? "fail" : warned ? "warn" : "pass";
  return r;
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string xml_text(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '&') out += "&amp;";
    else if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '"') out += "&quot;";
    else if (c < 0x20 && ch != '\n' && ch != '\t') out += ' ';
    else out += ch;
  }
  return out;
}

void write_file(const std::string& path, const std::string& content) {
  FILE* f = _wfopen(from_utf8(path).c_str(), L"wb");
  if (f == nullptr) throw host_error("cannot write " + path);
  const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  if (std::fclose(f) != 0 || !ok) throw host_error("cannot write " + path);
}

std::string fixed2(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", s);
  return text;
}

std::string first_line_of(const test_result& r) {
  for (const std::string& d : r.details)
    if (d.rfind("failure: ", 0) == 0) return d.substr(9);
  for (const std::string& d : r.details)
    if (d.rfind("warning: ", 0) == 0) return d.substr(9);
  for (const std::string& d : r.details)
    if (d.rfind("note: ", 0) == 0) return d.substr(6);
  return "";
}

}  // namespace

const option_spec level_option = {"--level", nullptr, "1..5",
                                  "how far to go (default 5): each level includes those below it"};
const option_spec validate_seed_option = {"--seed", nullptr, "N",
                                          "of the random inputs (default: new each run; the report prints it)"};
const option_spec repeat_option = {"--repeat", nullptr, "N", "run each test N times, with seeds N, N+1, ... (default 1)"};
const option_spec only_option = {"--only", nullptr, "TEST", "run only this test (comma-separated for several), at any level"};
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

int run_validate(const std::vector<std::string>& args) {
  const parsed_arguments parsed = parse_arguments(command_named("validate"), args);
  if (parsed.help) {
    print_command_usage(command_named("validate"), host_stdout());
    std::fprintf(host_stdout(), "    tests (level, name, what):\n");
    const std::string list = validate_test_list();
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t end = list.find('\n', at);
      std::fprintf(host_stdout(), "      %s\n", list.substr(at, end - at).c_str());
      at = end + 1;
    }
    return 0;
  }
  if (parsed.positional.size() != 1) throw host_error("validate takes one COMPONENT.dll (try trelvo-host validate --help)");
  int level = 5;
  uint32_t repeat = 1;
  bool seed_given = false;
  uint64_t seed = 0;
  double timeout = default_component_timeout_seconds;
  std::string json, junit;
  std::vector<const test_case*> only;
  for (const auto& [option, value] : parsed.options) {
    if (option == &level_option) {
      level = static_cast<int>(parse_count(value, "--level", 1, 5));
    } else if (option == &validate_seed_option) {
      seed = parse_count(value, "--seed", 0, 0xFFFFFFFFu);
      seed_given = true;
    } else if (option == &repeat_option) {
      repeat = parse_count(value, "--repeat", 1, 10000);
    } else if (option == &only_option) {
      for (std::size_t at = 0; at <= value.size();) {
        std::size_t end = value.find(',', at);
        if (end == std::string::npos) end = value.size();
        const std::string name = value.substr(at, end - at);
        const test_case* t = validate::find_test(name);
        if (t == nullptr) {
          std::string names;
          for (const test_case& k : validate::all_tests()) names += (names.empty() ? "" : ", ") + std::string(k.name);
          throw host_error("no test '" + name + "'; the tests are " + names);
        }
        only.push_back(t);
        at = end + 1;
      }
    } else if (option == &json_option) {
      json = value;
    } else if (option == &junit_option) {
      junit = value;
    } else if (option == &timeout_option) {
      timeout = parse_number(value, "--timeout", 0.0, 86400.0);
    } else {
      unhandled_option(option);
    }
  }
  if (!seed_given) seed = (GetTickCount64() * 2654435761u ^ GetCurrentProcessId()) & 0xFFFFFFFFu;
  const std::wstring component = from_utf8(parsed.positional[0]);
  check_component_file(component, parsed.positional[0]);

  std::vector<const test_case*> tests;
  if (!only.empty()) {
    tests = only;
  } else {
    for (const test_case& t : validate::all_tests())
      if (t.level <= level) tests.push_back(&t);
  }
  std::fprintf(host_stdout(), "validating %s at level %d, seed %llu (replay: --seed %llu)\n", parsed.positional[0].c_str(), level,
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  std::fprintf(host_stdout(), "%-18s %5s  %-6s %8s  %s\n", "test", "level", "result", "time", "detail");
  std::fflush(host_stdout());
  std::vector<test_result> results;
  bool loads = true;
  const auto start = std::chrono::steady_clock::now();
  bool interrupted = false;
  for (const test_case* t : tests) {
    for (uint32_t k = 0; k < repeat && !interrupted; ++k) {
      if (console_interrupted()) {
        interrupted = true;
        break;
      }
      test_result r{t, seed + k, "skip", 0, {}};
      if (!loads && t->level > 1) {
        r.details.push_back("note: skipped: the component does not load");
      } else {
        r = run_child(*t, component, seed + k, level, timeout);
        if (std::string(t->name) == "load" && r.result == "fail") loads = false;
      }
      std::string detail = first_line_of(r);
      if (detail.size() > 110) detail = detail.substr(0, 107) + "...";
      std::fprintf(host_stdout(), "%-18s %5d  %-6s %6s s  %s\n", t->name, t->level, r.result.c_str(), fixed2(r.seconds).c_str(),
                  detail.c_str());
      std::fflush(host_stdout());
      interrupted = r.result == "interrupted";
      results.push_back(std::move(r));
    }
    if (interrupted) break;
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int passed = 0, warned = 0, failed = 0, skipped = 0;
  for (const test_result& r : results) {
    if (r.result == "pass") ++passed;
    else if (r.result == "warn") ++warned;
    else if (r.result == "skip") ++skipped;
    else if (r.result == "fail") ++failed;
  }
  // Everything each failed or warned test found, then how to replay the failures.
  for (const test_result& r : results) {
    if (r.result != "fail" && r.result != "warn") continue;
    std::fprintf(host_stdout(), "\n%s (level %d, seed %llu): %s\n", r.test->name, r.test->level, static_cast<unsigned long long>(r.seed),
                r.result.c_str());
    for (const std::string& d : r.details) std::fprintf(host_stdout(), "  %s\n", d.c_str());
  }
  std::fprintf(host_stdout(), "\n%d passed, %d with warnings, %d failed, %d skipped in %s s; seed %llu%s\n", passed, warned, failed,
              skipped, fixed2(total).c_str(), static_cast<unsigned long long>(seed),
              interrupted ? "; interrupted: the tests after it did not run" : "");
  for (const test_result& r : results) {
    if (r.result != "fail") continue;
    std::fprintf(host_stdout(), "replay: trelvo-host validate %s --level %d --seed %llu --only %s\n", parsed.positional[0].c_str(), level,
                static_cast<unsigned long long>(r.seed), r.test->name);
  }

  if (!json.empty()) {
    std::string j = "{\n  \"component\": " + json_text(parsed.positional[0]) + ",\n  \"level\": " + std::to_string(level) +
                    ",\n  \"seed\": " + std::to_string(seed) + ",\n  \"passed\": " +
                    (failed == 0 && skipped == 0 && !interrupted ? "true" : "false") +
                    ",\n  \"interrupted\": " + (interrupted ? "true" : "false") +
                    ",\n  \"seconds\": " + fixed2(total) + ",\n  \"tests\": [";
    for (std::size_t i = 0; i < results.size(); ++i) {
      const test_result& r = results[i];
      j += std::string(i == 0 ? "" : ",") + "\n    {\"name\": " + json_text(r.test->name) +
           ", \"level\": " + std::to_string(r.test->level) + ", \"seed\": " + std::to_string(r.seed) +
           ", \"result\": " + json_text(r.result) + ", \"seconds\": " + fixed2(r.seconds) + ", \"details\": [";
      for (std::size_t k = 0; k < r.details.size(); ++k) j += (k == 0 ? "" : ", ") + json_text(r.details[k]);
      j += "]}";
    }
    j += "\n  ]\n}\n";
    write_file(json, j);
  }
  if (!junit.empty()) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite name=\"trelvo-host validate " +
                    xml_text(parsed.positional[0]) + "\" tests=\"" + std::to_string(results.size()) + "\" failures=\"" +
                    std::to_string(failed) + "\" skipped=\"" + std::to_string(skipped + (interrupted ? 1 : 0)) + "\" time=\"" + fixed2(total) + "\">\n";
    x += "    <properties><property name=\"seed\" value=\"" + std::to_string(seed) + "\"/><property name=\"level\" value=\"" +
         std::to_string(level) + "\"/></properties>\n";
    for (const test_result& r : results) {
      x += "    <testcase classname=\"level" + std::to_string(r.test->level) + "\" name=\"" + r.test->name + "\" time=\"" +
           fixed2(r.seconds) + "\">\n";
      std::string all;
      for (const std::string& d : r.details) all += d + "\n";
      if (r.result == "fail")
        x += "      <failure message=\"" + xml_text(first_line_of(r)) + "\">" + xml_text(all) + "</failure>\n";
      else if (r.result == "skip" || r.result == "interrupted")
        x += "      <skipped message=\"" + xml_text(first_line_of(r)) + "\"/>\n";
      if (!all.empty()) x += "      <system-out>seed " + std::to_string(r.seed) + "\n" + xml_text(all) + "</system-out>\n";
      x += "    </testcase>\n";
    }
    x += "  </testsuite>\n</testsuites>\n";
    write_file(junit, x);
  }
  if (interrupted) throw host_error("interrupted");
  return failed == 0 && skipped == 0 ? 0 : 1;
}

// __validate-test TEST COMPONENT.dll --seed N --level L --timeout S --report HANDLE: one test, in
// this process, reported on the inherited HANDLE.
int run_validate_child(const std::vector<std::string>& args) {
  SetUnhandledExceptionFilter(&report_test_crash);
  report_thread_ends_with(&report_test_thread_end);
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

#pragma once
// Runs trelvo-host.exe (from beside the test) with arguments and collects its output, at once
// or while it runs.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform_types.h"
#include "tests/support/bounded_wait.h"

struct program_result {
  DWORD exit_code = 0;
  std::string out;  // standard output and standard error, interleaved as written
  // The output split at line ends (without them).
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::string line;
    for (char c : out) {
      if (c == '\n') {
        result.push_back(line);
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    if (!line.empty()) result.push_back(line);
    return result;
  }
};

// trelvo-host.exe started with its standard output and error on a pipe that a thread of the
// test reads as the program writes. Every wait is for the event itself and bounded by the guard
// of bounded_wait.h: a program that does not end within it is ended, with exit code 99 and a
// last line of output that says so.
class running_program {
 public:
  // `arguments` is the command line after the program's name, quoted as Windows expects.
  explicit running_program(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring command = L"trelvo-host.exe " + arguments;
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                        &process_);
    CloseHandle(write_end);
    if (!started) {
      CloseHandle(read_end);
      process_ = {};
      return;
    }
    reader_ = std::thread([this, read_end] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got != 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        out_.append(buffer, got);
        arrived_.notify_all();
      }
      CloseHandle(read_end);
    });
  }
  running_program(const running_program&) = delete;
  running_program& operator=(const running_program&) = delete;
  ~running_program() { finish(0); }

  bool started() const { return process_.hProcess != nullptr; }
  DWORD id() const { return process_.dwProcessId; }
  bool running() const { return started() && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

  // Waits until `piece` has appeared in the output, at most timeout_ms.
  bool wait_for_output(const std::string& piece, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return out_.find(piece) != std::string::npos; });
  }

  // Waits until `piece` has appeared in the output; "" once it has, else what ran out.
  std::string await_output(const std::string& piece) {
    const auto start = std::chrono::steady_clock::now();
    if (wait_for_output(piece, static_cast<int>(guard_ms()))) return {};
    return test_wait::ran_out("'" + piece + "' appearing in the output of trelvo-host",
                              std::chrono::steady_clock::now() - start);
  }

  // Whether it has ended within timeout_ms.
  bool wait_end(DWORD timeout_ms) const {
    return started() && WaitForSingleObject(process_.hProcess, timeout_ms) == WAIT_OBJECT_0;
  }

  // Waits for the end; "" once it has ended, else what ran out.
  std::string await_end() const {
    const auto start = std::chrono::steady_clock::now();
    if (wait_end(guard_ms())) return {};
    return test_wait::ran_out("the end of trelvo-host", std::chrono::steady_clock::now() - start);
  }

  static DWORD guard_ms() { return static_cast<DWORD>(test_wait::hang_guard.count() * 1000); }

  // Waits for the end, at most timeout_ms, and returns the exit code and the whole output.
  program_result finish(DWORD timeout_ms = guard_ms()) {
    program_result result;
    if (!started()) {
      result.exit_code = 0xFFFFFFFF;
      return result;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string ended;
    if (WaitForSingleObject(process_.hProcess, timeout_ms) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, guard_ms());
      if (timeout_ms != 0) ended = test_wait::ran_out("the end of trelvo-host", std::chrono::steady_clock::now() - start);
    }
    if (reader_.joinable()) reader_.join();
    GetExitCodeProcess(process_.hProcess, &result.exit_code);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = {};
    result.out = out_;
    if (!ended.empty()) result.out += "\n[test: " + ended + "; ended it]\n";
    return result;
  }

 private:
  PROCESS_INFORMATION process_ = {};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string out_;
};

inline program_result run_trelvo_host(const std::wstring& arguments) { return running_program(arguments).finish(); }

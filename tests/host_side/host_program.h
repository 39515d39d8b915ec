#pragma once
// Runs trelvo-host.exe (from beside the test) with arguments and collects its output.

#include <string>
#include <vector>

#include "foundation/platform_types.h"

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

// `arguments` is the command line after the program's name, quoted as Windows expects.
inline program_result run_trelvo_host(const std::wstring& arguments) {
  program_result result;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    result.exit_code = 0xFFFFFFFF;
    return result;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  std::wstring command = L"trelvo-host.exe " + arguments;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                      &process);
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    result.exit_code = 0xFFFFFFFF;
    return result;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got != 0) result.out.append(buffer, got);
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &result.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

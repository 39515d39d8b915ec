// trelvo-host info prints the identity that the component reports through its services.
#include <algorithm>
#include <string>

#include "tests/host_side/loaded_module.h"

namespace {

std::wstring beside_this_program(const wchar_t* name) {
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, n);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + name;
}

// Runs a command line and returns its standard output; exit_code receives the status.
std::string run(const std::wstring& command_line, DWORD& exit_code) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return "(no pipe)";
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::wstring mutable_line = command_line;
  const BOOL started = CreateProcessW(nullptr, &mutable_line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  CloseHandle(write_end);
  std::string output;
  if (started) {
    char chunk[512];
    DWORD got = 0;
    while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got != 0) output.append(chunk, got);
    WaitForSingleObject(process.hProcess, 10000);
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    output = "(not started)";
  }
  CloseHandle(read_end);
  return output;
}

TEST(InfoCommand, PrintsFileNameNameVersionAndAboutText) {
  DWORD exit_code = 99;
  const std::wstring line = L"\"" + beside_this_program(L"trelvo-host.exe") + L"\" info \"" +
                            beside_this_program(L"dsp_zelkin.dll") + L"\"";
  std::string out = run(line, exit_code);
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  EXPECT_EQ(exit_code, 0u) << out;
  EXPECT_NE(out.find("\nfile name:        dsp_zelkin.dll\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nname:             DSP Zelkin\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nversion:          1.0.2\n"), std::string::npos) << out;
  // The about text's three lines, the later ones under the first.
  EXPECT_NE(out.find("\nabout:            DSP Zelkin for Trelvo 0.9.5\n                  "), std::string::npos)
      << out;
  EXPECT_NE(out.find("'Zelkin DSP with presets'"), std::string::npos) << out;
}

}  // namespace

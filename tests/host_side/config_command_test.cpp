// trelvo-host save-config and load-config, run as a user runs them: as a process beside the
// built component, judged by exit code, output and the files left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/platform_types.h"
#include "tests/support/bounded_wait.h"
#include "tests/support/host/scratch_folder.h"

namespace {

// The separator is left out of the result, so callers put their own backslash before a file name:
// C:\out\bin\tests.exe gives C:\out\bin. The program and the component under test are both looked
// up there.
std::wstring folder_of_this_program() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/"));
}

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }  // ASCII paths only

// A file that cannot be opened reads as "", the same as an empty one, so a test that expects ""
// has to check exists() as well. Binary mode keeps line endings as they were written.
std::string read_file(const std::wstring& path) {
  std::ifstream in(narrow(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the content is in the file
// before a process started next can open it. Old content is truncated.
void write_file(const std::wstring& path, const std::string& content) {
  std::ofstream(narrow(path), std::ios::binary) << content;
}

// Also true for a folder.
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct run_result {
  // Keeps this value when the process never started or was ended at the guard, so it matches
  // neither the 0 nor the 1 that the tests expect.
  DWORD exit_code = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

// Runs bin/trelvo-host.exe with `arguments` and waits for its end (bounded by the guard of
// bounded_wait.h; a program ended at the guard has standard error saying so).
run_result run_host(const scratch_folder& scratch, const std::wstring& arguments) {
  const std::wstring out_path = scratch.file(L"stdout.txt");
  const std::wstring err_path = scratch.file(L"stderr.txt");
  // TRUE makes the two handles inheritable. The child gets them only because CreateProcessW below
  // is also told to pass handles on; both settings are needed.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  // The program path is quoted because its folder may contain spaces. `arguments` is appended as
  // it stands, so callers quote each path themselves. CreateProcessW may write into its command
  // line, which is why it gets this local, writable string.
  std::wstring command = L"\"" + folder_of_this_program() + L"\\trelvo-host.exe\" " + arguments;
  PROCESS_INFORMATION process = {};
  run_result result;
  std::string trouble;
  if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    const auto start = std::chrono::steady_clock::now();
    // WaitForSingleObject takes milliseconds: a guard count of 30 becomes 30000.
    const auto guard = static_cast<DWORD>(test_wait::hang_guard.count() * 1000);
    if (WaitForSingleObject(process.hProcess, guard) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &result.exit_code);
    } else {
      TerminateProcess(process.hProcess, 0xFFFFFFFF);
      // TerminateProcess only starts the ending. This second wait lets the process disappear and
      // drop its handles before the output files are read and deleted.
      WaitForSingleObject(process.hProcess, guard);
      trouble = test_wait::ran_out("the end of trelvo-host", std::chrono::steady_clock::now() - start) + "; ended it";
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    trouble = "cannot start trelvo-host: error " + std::to_string(GetLastError());
  }
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
    trouble += (trouble.empty() ? "" : "; ") + std::string("cannot create the files for its output streams");
  // Both handles were opened without FILE_SHARE_DELETE, so the DeleteFileW calls below would fail
  // while they are open.
  CloseHandle(out);
  CloseHandle(err);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  // The note goes into the error text, so tests that print `err` show it, and tests that want it
  // empty or one line long fail on it.
  if (!trouble.empty()) result.err += "[test: " + trouble + "]\n";
  // Tests compare scratch.names() with exact lists, so the two capture files must be gone before
  // this returns.
  DeleteFileW(out_path.c_str());
  DeleteFileW(err_path.c_str());
  return result;
}

std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

std::wstring component() { return quoted(folder_of_this_program() + L"\\dsp_zelkin.dll"); }

// Builds 16 bytes of identifier, a 4-byte length with the low byte first, then the payload. A
// length of 300 becomes 2C 01 00 00. `length` is not checked against the payload, which lets a
// test announce more bytes than it supplies.
std::string record(char first, uint32_t length, const std::string& payload) {
  std::string r(16, '\x5A');
  r[0] = first;
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>(length >> (8 * i)));
  return r + payload;
}

// Counts newline characters, so a last line without one is not counted.
int lines_in(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(TrelvoHostConfig, SaveWritesAnEmptyFileInPlaceOfTheOldOneAndLoadFindsNoRecords) {
  scratch_folder scratch;
  const std::wstring file = scratch.file(L"saved.cfg");
  write_file(file, "old content");
  const run_result saved = run_host(scratch, L"save-config " + component() + L" " + quoted(file));
  EXPECT_EQ(saved.exit_code, 0u) << saved.err;
  EXPECT_NE(saved.out.find("0 bytes, no records"), std::string::npos) << saved.out;
  EXPECT_TRUE(exists(file));
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(scratch.names(), std::vector<std::wstring>{L"saved.cfg"});  // nothing left beside it

  const run_result loaded = run_host(scratch, L"load-config " + component() + L" " + quoted(file));
  EXPECT_EQ(loaded.exit_code, 0u) << loaded.err;
  EXPECT_NE(loaded.out.find("no records"), std::string::npos) << loaded.out;
}

TEST(TrelvoHostConfig, LoadCountsTheFilesRecordsAndSaysTheComponentSkippedThem) {
  scratch_folder scratch;
  const std::wstring file = scratch.file(L"three.cfg");
  // The records take 22, 20 and 320 bytes. The 7 bytes after them are too few for a 16-byte
  // identifier, so they are reported as ignored and are not an error.
  write_file(file, record('\x01', 2, "ab") + record('\x02', 0, "") + record('\x01', 300, std::string(300, 'x')) +
                       std::string(7, '\x33'));
  const run_result r = run_host(scratch, L"load-config " + component() + L" " + quoted(file));
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_NE(r.out.find("3 records, all of them skipped by this component"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ignored 7 bytes"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(TrelvoHostConfig, FilesThatCannotBeUsedGetOneLineAndAFailingExit) {
  scratch_folder scratch;
  write_file(scratch.file(L"cut-payload.cfg"), record('\x01', 2, "ab") + record('\x02', 10, "abc"));
  write_file(scratch.file(L"cut-length.cfg"), record('\x01', 2, "ab") + std::string(18, '\x01'));
  write_file(scratch.file(L"huge-length.cfg"), record('\x01', 0xFFFFFFFFu, "abc"));
  CreateDirectoryW(scratch.file(L"folder").c_str(), nullptr);
  struct failure {
    std::wstring arguments;
    const char* message;
    bool usage = false;  // bad usage (exit status 2) rather than a file that cannot be used (1)
  };
  const failure cases[] = {
      {L"load-config " + component() + L" " + quoted(scratch.file(L"missing.cfg")), "cannot read"},
      {L"load-config " + component() + L" " + quoted(scratch.file(L"folder")), "it is a folder"},
      {L"load-config " + component() + L" " + quoted(scratch.file(L"cut-payload.cfg")),
       "ends inside the payload of record 2"},
      {L"load-config " + component() + L" " + quoted(scratch.file(L"cut-length.cfg")),
       "ends inside the length of record 2"},
      {L"load-config " + component() + L" " + quoted(scratch.file(L"huge-length.cfg")), "is cut short"},
      {L"save-config " + component() + L" " + quoted(scratch.file(L"no-such-folder\\x.cfg")), "cannot write"},
      {L"save-config " + component() + L" " + quoted(scratch.file(L"folder")), "it is a folder"},
      {L"save-config " + component(), "two arguments", true},
      {L"load-config " + quoted(scratch.file(L"missing.dll")) + L" " + quoted(scratch.file(L"cut-length.cfg")),
       "cannot"},
  };
  for (const failure& c : cases) {
    const run_result r = run_host(scratch, c.arguments);
    const std::string shown = narrow(c.arguments);
    EXPECT_EQ(r.exit_code, c.usage ? 2u : 1u) << shown;
    EXPECT_EQ(r.err.rfind("trelvo-host: ", 0), 0u) << shown << ": " << r.err;
    EXPECT_EQ(lines_in(r.err), 1) << shown << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
    EXPECT_EQ(r.out, "") << shown;
  }
  // Failed saves left nothing behind.
  auto left = scratch.names();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::wstring>{L"cut-length.cfg", L"cut-payload.cfg", L"folder", L"huge-length.cfg"}));
}

}  // namespace

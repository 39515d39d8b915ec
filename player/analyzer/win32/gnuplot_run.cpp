// gnuplot as a child process, its standard input the script and its standard output the
// picture, both files of the temporary folder. gnuplot.exe, a Windows program, is waited for
// by its process handle. Under Wine a Unix program starts through CreateProcessW as well and gets
// file handles as its standard streams (a pipe it cannot use: Wine's pipes are not Unix ones),
// but no process handle comes back: it runs under /bin/sh, which writes its exit status to a
// file when it ends, and the change of the folder is the event waited for.

#include "player/analyzer/gnuplot_run.h"

#include <windows.h>

#include <vector>

#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/host_file.h"
#include "player/player_kit/win32/text_encoding.h"

namespace analyzer {

namespace {

// A bound on gnuplot's run, so that a child that never ends turns into a message.
constexpr DWORD longest_run_ms = 300 * 1000;

bool is_file(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A Unix path as Wine shows it: "/usr/bin/gnuplot" is Z:\usr\bin\gnuplot.
std::wstring windows_form(std::wstring path) {
  if (path.empty() || path[0] != L'/') return path;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return L"Z:" + path;
}

// The program's path, or empty; `looked` says where it was looked for.
std::wstring find_gnuplot(std::string& looked) {
  wchar_t named[MAX_PATH], found[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"TRELVO_GNUPLOT", named, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    looked = "TRELVO_GNUPLOT names " + to_utf8(named) + ", which is no program here";
    if (is_file(windows_form(named))) return windows_form(named);
    if (SearchPathW(nullptr, named, L".exe", MAX_PATH, found, nullptr) != 0) return found;
    return {};
  }
  looked = "looked for gnuplot.exe on PATH, /usr/bin/gnuplot and /usr/local/bin/gnuplot";
  if (SearchPathW(nullptr, L"gnuplot", L".exe", MAX_PATH, found, nullptr) != 0) return found;
  for (const wchar_t* unix_path : {L"Z:\\usr\\bin\\gnuplot", L"Z:\\usr\\local\\bin\\gnuplot"})
    if (is_file(unix_path)) return unix_path;
  return {};
}

bool is_windows_program(const std::wstring& path) {
  return path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".exe") == 0;
}

// The files of one drawing in the temporary folder, removed when this goes.
struct drawing_files {
  drawing_files() {
    wchar_t name[MAX_PATH];
    if (GetTempPathW(MAX_PATH, name) == 0) throw host_error("no temporary folder: " + file_error_text(GetLastError()));
    folder = name;
    if (GetTempFileNameW(folder.c_str(), L"plt", 0, name) == 0)
      throw host_error("cannot make a file for the plot script: " + file_error_text(GetLastError()));
    script = name;
    picture = script + L".picture";
    status = script + L".status";
  }
  ~drawing_files() {
    for (const std::wstring* f : {&script, &picture, &status}) DeleteFileW(f->c_str());
    DeleteFileW((status + L".part").c_str());
  }
  std::wstring folder, script, picture, status;
};

std::string file_text(const std::wstring& path) {
  host_file f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr), true);
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  while (f.is_open() && f.read(buffer, sizeof buffer, got) && got != 0) text.append(buffer, got);
  return text;
}

std::wstring file_name_of(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

// Waits for the shell's status file; its text, the exit status.
std::string wait_for_status(const drawing_files& files, HANDLE change) {
  const ULONGLONG started = GetTickCount64();
  for (;;) {
    if (is_file(files.status)) return file_text(files.status);
    if (GetTickCount64() - started > longest_run_ms) throw host_error("gnuplot did not finish within 300 s");
    const HANDLE waits[] = {change, console_interrupt_event()};
    // A second's bound, in case a change of the folder is not reported at all.
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 1000);
    if (woke == WAIT_OBJECT_0 + 1) throw host_error("interrupted");
    if (woke == WAIT_OBJECT_0) FindNextChangeNotification(change);
  }
}

}  // namespace

gnuplot_outcome draw_with_gnuplot(const std::string& script) {
  gnuplot_outcome outcome;
  const std::wstring program = find_gnuplot(outcome.reason);
  if (program.empty()) {
    outcome.missing = true;
    outcome.reason = "gnuplot is not installed (" + outcome.reason + ")";
    return outcome;
  }
  const bool windows = is_windows_program(program);
  const std::wstring shell = L"Z:\\bin\\sh";
  if (!windows && !is_file(shell)) {
    outcome.reason = "cannot run " + to_utf8(program) + ": it is no Windows program, and there is no /bin/sh";
    return outcome;
  }
  const drawing_files files;
  {
    host_file f(CreateFileW(files.script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), true);
    if (!f.is_open() || !f.write(script.data(), script.size()) || !f.close())
      throw host_error("cannot write the plot script: " + file_error_text(GetLastError()));
  }
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  host_file in(CreateFileW(files.script.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING, 0, nullptr),
               true);
  host_file out(CreateFileW(files.picture.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr),
                true);
  if (!in.is_open() || !out.is_open())
    throw host_error("cannot open the plot's files: " + file_error_text(GetLastError()));
  struct change_watch {
    HANDLE h;
    ~change_watch() {
      if (h != INVALID_HANDLE_VALUE) FindCloseChangeNotification(h);
    }
  } change{windows ? INVALID_HANDLE_VALUE
                   : FindFirstChangeNotificationW(files.folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME)};

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in.get();
  start.hStdOutput = out.get();
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring command;
  if (windows) {
    command = L"\"" + program + L"\"";
  } else {
    std::wstring unix_program = program.substr(2);  // Z:\usr\bin\gnuplot
    for (wchar_t& c : unix_program)
      if (c == L'\\') c = L'/';
    const std::wstring status = file_name_of(files.status);
    command = L"\"" + shell + L"\" -c \"'" + unix_program + L"'; echo $? > " + status + L".part && mv " + status +
              L".part " + status + L"\"";
  }
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(windows ? program.c_str() : shell.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      files.folder.c_str(), &start, &child)) {
    outcome.reason = "cannot start " + to_utf8(program) + ": " + file_error_text(GetLastError());
    return outcome;
  }
  if (child.hThread != nullptr) CloseHandle(child.hThread);
  in.close();
  out.close();
  std::string status;
  if (windows) {
    const HANDLE waits[] = {child.hProcess, console_interrupt_event()};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
    DWORD code = 1;
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    if (woke != WAIT_OBJECT_0) throw host_error("interrupted");
    status = std::to_string(code);
  } else {
    if (child.hProcess != nullptr) CloseHandle(child.hProcess);
    status = wait_for_status(files, change.h);
    while (!status.empty() && (status.back() == '\n' || status.back() == '\r')) status.pop_back();
  }
  if (status != "0") {
    outcome.reason = "gnuplot failed (exit status " + status + "; its messages are above)";
    return outcome;
  }
  outcome.picture = file_text(files.picture);
  outcome.drawn = !outcome.picture.empty();
  if (!outcome.drawn) outcome.reason = "gnuplot drew nothing";
  return outcome;
}

}  // namespace analyzer

// A host built the way the player is built: Microsoft's C++ conventions, msvcrt.dll and the
// system's DLLs, nothing else. It copies dsp_zelkin.dll alone into a folder of its own, loads
// it with a plain LoadLibraryW and runs its case table, each case in a process of its own, so
// that a case that crashes the host (as a broken boundary does) is reported with its exit code
// and the other cases still run.
//
//   msvc_host.exe COMPONENT_DLL SHARED_DLL           every case; one line each, then a summary
//   msvc_host.exe --case N COMPONENT_DLL SHARED_DLL  case N alone (what the first form starts)

#include "tests/msvc_host/cases.h"

// What the compiler's output refers to and a C runtime would otherwise supply: the table of
// type_info (type descriptors of exception classes point to it; catch clauses compare names,
// not this table) and the marker of floating-point use.
asm(".data\n.globl \"??_7type_info@@6B@\"\n\"??_7type_info@@6B@\":\n.long 0\n.text\n");
extern "C" int _fltused = 0;

namespace {

constexpr DWORD case_timeout_ms = 30000;  // the slowest case, failing, takes about 20 s

void write_out(const char* format, ...) {
  char line[2048];
  va_list arguments;
  va_start(arguments, format);
  int n = _vsnprintf(line, sizeof line - 1, format, arguments);
  va_end(arguments);
  if (n < 0 || n > static_cast<int>(sizeof line - 1)) n = sizeof line - 1;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
}

// The command line split into arguments; double quotes group, as the programs that start us
// write them (no escaped quotes inside).
struct arguments {
  static constexpr int max_count = 8;
  wchar_t text[1024] = {};
  const wchar_t* items[max_count] = {};
  int count = 0;

  void parse() {
    copy_text(text, GetCommandLineW());
    wchar_t* p = text;
    while (*p != 0 && count < max_count) {
      while (*p == L' ' || *p == L'\t') ++p;
      if (*p == 0) break;
      const bool quoted = *p == L'"';
      if (quoted) ++p;
      items[count++] = p;
      while (*p != 0 && (quoted ? *p != L'"' : (*p != L' ' && *p != L'\t'))) ++p;
      if (*p != 0) *p++ = 0;
    }
  }
};
// Static, as every large buffer here: frames stay below one page, since nothing probes the stack.
arguments args;

int case_count(const case_group* groups, int group_count) {
  int n = 0;
  for (int g = 0; g < group_count; ++g) n += groups[g].count;
  return n;
}

const test_case* case_at(const case_group* groups, int group_count, int index) {
  for (int g = 0; g < group_count; ++g) {
    if (index < groups[g].count) return &groups[g].cases[index];
    index -= groups[g].count;
  }
  return nullptr;
}

// Child: runs one case and writes only its failure detail; the exit code says pass (0) or
// fail (1).
[[noreturn]] void run_one(const test_case& c, const wchar_t* component_path, const wchar_t* shared_path) {
  case_context ctx;
  ctx.component_path = component_path;
  ctx.shared_path = shared_path;
  component dll;
  ctx.dll = &dll;
  if (!c.needs_component || load_component(ctx, dll)) c.run(ctx);
  if (ctx.failed) write_out("%s", ctx.detail);
  ExitProcess(ctx.failed ? 1 : 0);
}

// Parent: starts the case in a child process with its output on a pipe, bounded in time.
// Returns whether it passed; `detail` gets the reason otherwise.
bool run_child(int index, const wchar_t* component_path, const wchar_t* shared_path, char (&detail)[1024]) {
  detail[0] = 0;
  wchar_t self[MAX_PATH_CHARS];
  GetModuleFileNameW(nullptr, self, MAX_PATH_CHARS);
  wchar_t command[1024];
  _snwprintf(command, 1023, L"\"%ls\" --case %d \"%ls\" \"%ls\"", self, index, component_path, shared_path);
  command[1023] = 0;

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, 1};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 1 << 16)) {
    _snprintf(detail, sizeof detail - 1, "no pipe for the case (error %lu)", GetLastError());
    return false;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;  // what a runtime prints before it ends the process, too
  PROCESS_INFORMATION process = {};
  const BOOL started =
      CreateProcessW(nullptr, command, nullptr, nullptr, 1, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    _snprintf(detail, sizeof detail - 1, "the case's process did not start (error %lu)", GetLastError());
    return false;
  }
  // The pipe holds 64 KiB and a case writes one line, so waiting before reading cannot block.
  const DWORD start = GetTickCount();
  const bool ended = WaitForSingleObject(process.hProcess, case_timeout_ms) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, 10000);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  char output[768] = {};
  DWORD total = 0, got = 0;
  while (total < sizeof output - 1 && ReadFile(read_end, output + total, sizeof output - 1 - total, &got, nullptr) &&
         got != 0)
    total += got;
  CloseHandle(read_end);
  for (DWORD i = 0; i < total; ++i)
    if (output[i] == '\r' || output[i] == '\n') output[i] = ' ';
  while (total > 0 && output[total - 1] == ' ') output[--total] = 0;

  if (!ended) {
    _snprintf(detail, sizeof detail - 1, "did not end within %lu ms (ended after %lu ms by the host)%s%s",
              case_timeout_ms, GetTickCount() - start, total != 0 ? "; it wrote: " : "", output);
    return false;
  }
  if (code == 0) return true;
  if (code == 1) {
    copy_text(detail, total != 0 ? output : "(no detail)");
    return false;
  }
  _snprintf(detail, sizeof detail - 1, "the host process ended with exit code %lu (0x%08lX)%s%s", code, code,
            total != 0 ? "; it wrote: " : "", output);
  return false;
}

// The fresh folder of the host's own beside its working directory, with the component alone.
bool prepare_folder(const wchar_t* source, wchar_t (&folder)[MAX_PATH_CHARS], wchar_t (&copy)[MAX_PATH_CHARS]) {
  wchar_t cwd[MAX_PATH_CHARS];
  GetCurrentDirectoryW(MAX_PATH_CHARS, cwd);
  _snwprintf(folder, MAX_PATH_CHARS - 1, L"%ls\\components-%lu", cwd, GetCurrentProcessId());
  _snwprintf(copy, MAX_PATH_CHARS - 1, L"%ls\\dsp_zelkin.dll", folder);
  if (!CreateDirectoryW(folder, nullptr)) {
    write_out("FAIL setup: folder %ls not created (error %lu)\n", folder, GetLastError());
    return false;
  }
  if (!CopyFileW(source, copy, 1)) {
    write_out("FAIL setup: %ls not copied to %ls (error %lu)\n", source, copy, GetLastError());
    return false;
  }
  return true;
}

}  // namespace

extern "C" void __cdecl host_entry() {
  const case_group groups[] = {load_and_slot_cases(), effect_cases(), module_exception_cases(),
                               host_exception_cases(), dialog_cases()};
  const int group_count = sizeof groups / sizeof groups[0];
  const int total = case_count(groups, group_count);
  args.parse();

  if (args.count == 5 && wcslen(args.items[1]) == 6 && memcmp(args.items[1], L"--case", 12) == 0) {
    int index = 0;
    for (const wchar_t* d = args.items[2]; *d >= L'0' && *d <= L'9'; ++d) index = index * 10 + (*d - L'0');
    const test_case* c = case_at(groups, group_count, index);
    if (c == nullptr) ExitProcess(2);
    run_one(*c, args.items[3], args.items[4]);
  }
  if (args.count != 3) {
    write_out("usage: msvc_host.exe COMPONENT_DLL SHARED_DLL\n");
    ExitProcess(2);
  }

  wchar_t folder[MAX_PATH_CHARS], copy[MAX_PATH_CHARS];
  if (!prepare_folder(args.items[1], folder, copy)) ExitProcess(1);
  int passed = 0, failed = 0;
  for (int i = 0; i < total; ++i) {
    const test_case* c = case_at(groups, group_count, i);
    char detail[1024];
    if (run_child(i, copy, args.items[2], detail)) {
      ++passed;
      write_out("ok %s\n", c->name);
    } else {
      ++failed;
      write_out("FAIL %s: %s\n", c->name, detail);
    }
  }
  DeleteFileW(copy);
  RemoveDirectoryW(folder);
  write_out("%d passed, %d failed\n", passed, failed);
  ExitProcess(failed == 0 ? 0 : 1);
}

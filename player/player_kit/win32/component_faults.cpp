#include "player/player_kit/win32/component_faults.h"

#include <cstdio>

#include "player/player_kit/win32/component_timeout.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/text_encoding.h"
#include "player/player_kit/exit_status.h"

namespace {

// The file name of the module that holds `address`, or "" outside every module.
std::string module_at(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return std::string();
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0) return std::string();
  std::wstring name(path, n);
  const std::size_t slash = name.find_last_of(L"\\/");
  return to_utf8(slash == std::wstring::npos ? name : name.substr(slash + 1));
}

void end_with_a_line(const std::string& call) {
  end_process(("trelvo-host: the component ended the thread of its call inside " + call +
               " (ExitThread): a host's thread must come back from every call\n")
                  .c_str(),
              exit_status::crashed);
}

thread_end_report thread_end = &end_with_a_line;

// Called by the loader for every thread that ends, ExitThread included (not for those that
// TerminateProcess takes).
void NTAPI on_thread_event(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_DETACH) return;
  if (const std::string* call = current_component_call()) thread_end(*call);
}

}  // namespace

// The image's thread-local callbacks run from the sections .CRT$XLA to .CRT$XLZ, in order.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK zelkin_thread_end_callback =
    on_thread_event;

const char* exception_name(DWORD code) {
  switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC00000FD: return "stack overflow";
    case 0xC0000094: return "integer division by zero";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000096: return "privileged instruction";
    case 0x80000003: return "breakpoint";
    case 0xC0000374: return "heap corruption";
    case 0xC0000409: return "stack buffer overrun";
    case 0xE06D7363: return "an MSVC C++ exception nobody caught";
    default: return "exception";
  }
}

std::string crash_description(const EXCEPTION_RECORD& record) {
  char text[96];
  std::snprintf(text, sizeof text, "exception %08lX (%s) at address %p", static_cast<unsigned long>(record.ExceptionCode),
                exception_name(record.ExceptionCode), record.ExceptionAddress);
  std::string description = text;
  const std::string module = module_at(record.ExceptionAddress);
  if (!module.empty()) description += " in " + module;
  if (const std::string* call = current_component_call()) description += ", inside " + *call;
  return description;
}

void report_thread_ends_with(thread_end_report report) { thread_end = report; }

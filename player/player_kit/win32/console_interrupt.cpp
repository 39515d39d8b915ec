#include "player/player_kit/win32/console_interrupt.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "player/player_kit/host_error.h"
#include "player/player_kit/host_services.h"
#include "player/player_kit/exit_status.h"

namespace {

// The flag and the count of open blocking calls are read and written with interlocked calls
// only, full barriers both: the handler raises the flag before it reads the count, and a call
// counts itself before it reads the flag, so that at least one of the two sees the other.
volatile long interrupted = 0;
volatile long blocking_calls = 0;  // outside threads whose stalls are looked after
volatile long abandoned = 0;
thread_local bool looked_after = false;
HANDLE interrupt_event = nullptr;

// The abort signals that follow an interrupt, a list through the followers themselves: the
// handler, which runs on a thread the system starts for it, touches nothing that is made on
// first use.
SRWLOCK followers_lock = SRWLOCK_INIT;
interrupt_follower* first_follower = nullptr;

SRWLOCK uninterrupted_steps = SRWLOCK_INIT;  // shared: a step in progress; exclusive: the process ends

// Runs on a thread of its own, which the system starts for each interrupt.
BOOL WINAPI on_console_interrupt(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&interrupted, 1);
  SetEvent(interrupt_event);
  if (InterlockedCompareExchange(&blocking_calls, 0, 0) != 0) end_process("trelvo-host: interrupted\n", exit_status::interrupted);
  interrupt_follower::raise_all();
  return TRUE;
}

// A POSIX path ("/tmp/..."), as the launcher gives it, names the file through Wine's own mapping;
// every other path is the system's.
std::wstring mark_path(const wchar_t* mark) {
  using to_dos = wchar_t*(CDECL*)(const char*);
  const auto convert = reinterpret_cast<to_dos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (mark[0] != L'/' || convert == nullptr) return mark;
  std::string bytes;
  for (const wchar_t* c = mark; *c != L'\0'; ++c) bytes.push_back(static_cast<char>(*c));  // the launcher's are ASCII
  wchar_t* dos = convert(bytes.c_str());
  if (dos == nullptr) return mark;
  std::wstring path(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return path;
}

void mark_ready() {
  const wchar_t* mark = _wgetenv(L"TRELVO_HOST_READY_MARK");
  if (mark == nullptr || *mark == L'\0') return;
  HANDLE file = CreateFileW(mark_path(mark).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace

void install_console_interrupt() {
  interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (interrupt_event == nullptr || !SetConsoleCtrlHandler(on_console_interrupt, TRUE))
    throw host_error("cannot follow Ctrl+C (error " + std::to_string(GetLastError()) + ")");
  mark_ready();
}

bool console_interrupted() { return InterlockedCompareExchange(&interrupted, 0, 0) != 0; }

HANDLE console_interrupt_event() { return interrupt_event; }

interrupt_follower::interrupt_follower(host_abort& abort) : abort_(abort) {
  AcquireSRWLockExclusive(&followers_lock);
  next_ = first_follower;
  first_follower = this;
  ReleaseSRWLockExclusive(&followers_lock);
  if (console_interrupted()) abort_.request_abort();
}

void interrupt_follower::raise_all() {
  AcquireSRWLockShared(&followers_lock);
  for (interrupt_follower* f = first_follower; f != nullptr; f = f->next_) f->abort_.request_abort();
  ReleaseSRWLockShared(&followers_lock);
}

interrupt_follower::~interrupt_follower() {
  AcquireSRWLockExclusive(&followers_lock);
  interrupt_follower** at = &first_follower;
  while (*at != this) at = &(*at)->next_;
  *at = next_;
  ReleaseSRWLockExclusive(&followers_lock);
}

blocking_call::blocking_call() : counted_(!looked_after) {
  if (counted_) InterlockedIncrement(&blocking_calls);
  if (console_interrupted()) {
    if (counted_) InterlockedDecrement(&blocking_calls);
    throw host_error("interrupted");
  }
}

blocking_call::~blocking_call() {
  if (counted_) InterlockedDecrement(&blocking_calls);
}

stalls_looked_after::stalls_looked_after() { looked_after = true; }

stalls_looked_after::~stalls_looked_after() { looked_after = false; }

void note_abandoned_thread() { InterlockedExchange(&abandoned, 1); }

bool threads_abandoned() { return InterlockedCompareExchange(&abandoned, 0, 0) != 0; }

uninterrupted_step::uninterrupted_step() { AcquireSRWLockShared(&uninterrupted_steps); }

uninterrupted_step::~uninterrupted_step() { ReleaseSRWLockShared(&uninterrupted_steps); }

void end_process(const char* line, unsigned code) {
  AcquireSRWLockExclusive(&uninterrupted_steps);  // held to the end: no step starts again
  // Straight to the handle: the C library's stream may be locked by a thread that this ends.
  DWORD written = 0;
  if (*line != '\0') WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), code);
  for (;;) Sleep(INFINITE);  // TerminateProcess of the own process does not return
}

/*
 * Turns Ctrl+C or Ctrl+Break into an abort request, kept as both an atomic flag and a manual-reset
 * event. Windows calls the handler on a thread of its own, and it reaches the host_abort through
 * one process-wide pointer.
 */
#include "player/host_kit/host_services.h"

#include <string>

#include "player/host_kit/host_error.h"

namespace {

host_abort* volatile console_signal = nullptr;

BOOL WINAPI on_console_interrupt(DWORD type) {
  host_abort* signal = console_signal;
  if ((type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) && signal != nullptr) {
    signal->request_abort();
    return TRUE;  // the run stops at its next block and cleans up
  }
  return FALSE;
}

}  // namespace

host_abort::host_abort() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (event_ == nullptr) throw host_error("cannot create an event (error " + std::to_string(GetLastError()) + ")");
}

host_abort::~host_abort() {
  if (following_console_) {
    SetConsoleCtrlHandler(on_console_interrupt, FALSE);
    console_signal = nullptr;
  }
  CloseHandle(event_);
}

bool host_abort::abort_requested() { return InterlockedCompareExchange(&aborting_, 0, 0) != 0; }

void host_abort::request_abort() {
  // The flag goes first, so that a thread woken by the event finds it set.
  InterlockedExchange(&aborting_, 1);
  SetEvent(event_);
}

void host_abort::follow_console_interrupt() {
  if (following_console_) return;
  // Set before the handler is registered, so that an early Ctrl+C finds its target.
  console_signal = this;
  following_console_ = SetConsoleCtrlHandler(on_console_interrupt, TRUE) != 0;
  if (!following_console_) console_signal = nullptr;
}

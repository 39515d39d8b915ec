/*
 * Implements the event holder on Win32 events; null marks it empty, and close and set then do
 * nothing.
 */
#include "audio/event_handle.h"

#include "foundation/exceptions.h"

void event_handle::create(bool manual_reset, bool initially_signalled) {
  close();
  // A code left by an earlier call cannot pass for this one's.
  SetLastError(0);
  handle = CreateEventW(nullptr, manual_reset ? TRUE : FALSE, initially_signalled ? TRUE : FALSE, nullptr);
  if (handle == nullptr) throw exception_win32(GetLastError());
}

void event_handle::close() noexcept {
  HANDLE held = handle;
  handle = nullptr;
  if (held != nullptr) CloseHandle(held);
}

void event_handle::set() noexcept {
  if (handle != nullptr) SetEvent(handle);
}

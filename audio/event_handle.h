#pragma once
// Owner of one Win32 event handle; closes it on destruction.

#include "foundation/platform_types.h"

class event_handle {
 public:
  event_handle() = default;
  event_handle(const event_handle&) = delete;
  event_handle& operator=(const event_handle&) = delete;
  ~event_handle() { close(); }

  // Closes any held handle, then creates an unnamed event with no security attributes.
  // Throws exception_win32 with the thread's last error if the creation fails.
  void create(bool manual_reset, bool initially_signalled);
  // Takes the handle out (leaving the holder empty) and closes it if it was not null.
  void close() noexcept;
  // Signals the event.
  void set() noexcept;
  HANDLE get() const { return handle; }

 private:
  HANDLE handle = nullptr;
};

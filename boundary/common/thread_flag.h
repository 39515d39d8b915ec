#pragma once
// A flag per thread of one image, false on every thread until set. Kept in a Win32 TLS slot
// rather than a thread_local: GCC's thread_local allocates per thread on this target, and a
// component loaded and unloaded again must leave nothing behind.

#include <windows.h>

class thread_flag {
 public:
  thread_flag() : slot_(TlsAlloc()) {}
  ~thread_flag() {
    if (slot_ != TLS_OUT_OF_INDEXES) TlsFree(slot_);
  }
  thread_flag(const thread_flag&) = delete;
  thread_flag& operator=(const thread_flag&) = delete;

  bool get() const { return TlsGetValue(slot_) != nullptr; }
  void set(bool value) { TlsSetValue(slot_, value ? reinterpret_cast<void*>(1) : nullptr); }

 private:
  DWORD slot_;
};

#pragma once
// A flag per thread of one image, false on every thread until set. Kept in a Win32 TLS slot
// rather than a thread_local: GCC's thread_local allocates per thread on this target, and a
// component loaded and unloaded again must leave nothing behind.
//
// The boundary reads and writes it on every crossing. The first 64 slots lie in the thread's own
// TEB (TlsSlots, winternl.h): there a read or a write is one instruction rather than a call into
// kernel32, and a `here` found once keeps the slot's address in a register.

#include <windows.h>
#include <winternl.h>

class thread_flag {
 public:
  // The flag of the thread that found it.
  class here {
   public:
    bool get() const { return in_teb() ? *cell_ != nullptr : TlsGetValue(slot_) != nullptr; }
    void set(bool value) const {
      void* const v = value ? reinterpret_cast<void*>(1) : nullptr;
      if (in_teb()) {
        *cell_ = v;
      } else {
        TlsSetValue(slot_, v);
      }
    }

   private:
    friend class thread_flag;
    here(void** cell, DWORD slot) : cell_(cell), slot_(slot) {}
    bool in_teb() const { return __builtin_expect(cell_ != nullptr, 1); }
    void** cell_;  // null beyond the TEB's slots
    DWORD slot_;
  };

  thread_flag() : slot_(TlsAlloc()) {}
  ~thread_flag() {
    if (slot_ != TLS_OUT_OF_INDEXES) TlsFree(slot_);
  }
  thread_flag(const thread_flag&) = delete;
  thread_flag& operator=(const thread_flag&) = delete;

  here on_this_thread() const { return here(slot_ < teb_slots ? &teb()->TlsSlots[slot_] : nullptr, slot_); }
  bool get() const { return on_this_thread().get(); }
  void set(bool value) { on_this_thread().set(value); }

 private:
  static constexpr DWORD teb_slots = 64;
  // The thread's TEB through its self pointer (NT_TIB::Self).
  static TEB* teb() {
    TEB* self;
    asm("movl %%fs:0x18, %0" : "=r"(self));
    return self;
  }
  DWORD slot_;
};

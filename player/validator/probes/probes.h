#pragma once
// What a component may change or leave behind in its host's process, measured from the host's
// side: the floating-point control state, the C locale, open handles, threads and the bytes in
// use in the process's heaps. Header only and free of the module's code, so that the validator
// (player/validator/) and the host-side tests (tests/host_side/hygiene_test.cpp) use the same
// probes.

#include "foundation/platform_types.h"  // windows.h first

#include <tlhelp32.h>
#include <xmmintrin.h>

#include <clocale>
#include <cstdio>
#include <cstdint>
#include <string>

namespace probes {

// ------------------------------------------------------------------ floating-point control

inline uint32_t mxcsr() { return _mm_getcsr(); }
inline void set_mxcsr(uint32_t value) { _mm_setcsr(value); }
inline uint16_t x87_control() {
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
inline void set_x87_control(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }

// The MXCSR bits a host sets: rounding, flush-to-zero, denormals-are-zero and the exception
// masks. The six status flags below them record what arithmetic happened and are not the host's.
constexpr uint32_t mxcsr_control_bits = 0xFFC0;
constexpr uint32_t default_mxcsr = 0x1F80;
constexpr uint16_t default_x87 = 0x027F;

struct fp_state {
  uint32_t mxcsr;
  uint16_t x87;
  const char* name;
};

// Unusual choices a host may make: round toward zero with flush-to-zero and
// denormals-are-zero, and round up with division by zero unmasked; the x87 unit in single
// precision rounding toward zero, or down.
inline const fp_state unusual_fp_states[] = {
    {0x1F80 | 0x6000 | 0x8000 | 0x0040, 0x0C7F, "toward zero, FTZ, DAZ"},
    {(0x1F80 & ~0x0200u) | 0x4000, 0x047F, "upward, divide-by-zero unmasked"},
};

inline void set_fp_state(const fp_state& s) {
  set_mxcsr(s.mxcsr);
  set_x87_control(s.x87);
}

// "" when the control state is `s` (status flags aside), else what differs.
inline std::string fp_state_difference(const fp_state& s) {
  const uint32_t now = mxcsr();
  std::string difference;
  char text[96];
  if ((now & mxcsr_control_bits) != (s.mxcsr & mxcsr_control_bits)) {
    std::snprintf(text, sizeof text, "MXCSR %#x instead of %#x", now & mxcsr_control_bits, s.mxcsr & mxcsr_control_bits);
    difference = text;
  }
  if (x87_control() != s.x87) {
    std::snprintf(text, sizeof text, "x87 control word %#x instead of %#x", x87_control(), s.x87);
    difference += (difference.empty() ? "" : ", ") + std::string(text);
  }
  return difference;
}

// The C locale's name and decimal point.
inline std::string locale_now() {
  const char* all = std::setlocale(LC_ALL, nullptr);
  return std::string(all != nullptr ? all : "(none)") + " / " + std::localeconv()->decimal_point;
}

// ------------------------------------------------------------------ handles

// Wine's GetProcessHandleCount answers 0, so handles are counted another way: the handle table
// gives a new handle the lowest free slot, so the value the next CreateEventW returns moves on
// exactly when a handle was left open in between.
inline uintptr_t next_handle_value() {
  HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const auto value = reinterpret_cast<uintptr_t>(probe);
  CloseHandle(probe);
  return value;
}

// The handles of the process, counted by the values that are valid: a leak that closes an older
// handle in between still shows.
inline int valid_handle_count() {
  const uintptr_t top = next_handle_value() + 0x4000;
  int n = 0;
  for (uintptr_t value = 4; value < top; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++n;
  }
  return n;
}

// ------------------------------------------------------------------ threads and heaps

inline int thread_count() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  }
  CloseHandle(snapshot);
  return n;
}

// The bytes in use in every heap of the process. Wine reports a PrivateUsage of 0, so memory is
// counted in the heaps themselves: the C runtime's malloc takes its memory from one of them.
inline uint64_t heap_bytes_in_use() {
  HANDLE heaps[64];
  const DWORD n = GetProcessHeaps(64, heaps);
  uint64_t used = 0;
  for (DWORD i = 0; i < n && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    while (HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) used += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return used;
}

}  // namespace probes

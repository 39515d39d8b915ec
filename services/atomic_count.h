#pragma once
// Full-barrier increment and decrement of a 32-bit count, returning the new value from the
// operation itself.

#include <cstdint>

#if defined(_WIN32)
#include "foundation/platform_types.h"

inline int32_t atomic_increment(volatile int32_t* value) {
  return static_cast<int32_t>(InterlockedIncrement(reinterpret_cast<volatile LONG*>(value)));
}
inline int32_t atomic_decrement(volatile int32_t* value) {
  return static_cast<int32_t>(InterlockedDecrement(reinterpret_cast<volatile LONG*>(value)));
}
#else
inline int32_t atomic_increment(volatile int32_t* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
inline int32_t atomic_decrement(volatile int32_t* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
#endif

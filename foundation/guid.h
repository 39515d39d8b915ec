#pragma once
// GUID in the Windows layout: u32, u16, u16 little-endian, then 8 bytes as they are.
// Equality compares all 16 bytes.

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <guiddef.h>  // GUID with operator== and operator!= over the 16 bytes
#else
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#endif

static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");

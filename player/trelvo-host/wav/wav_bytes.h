/*
 * Assembles and splits integers byte by byte, so neither alignment nor the machine's byte order
 * matters; wider fields are built from narrower ones.
 */
#pragma once
// Little-endian fields for the WAV code.

#include <cstdint>

inline uint32_t read_le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
inline uint32_t read_le32(const uint8_t* p) { return read_le16(p) | read_le16(p + 2) << 16; }
inline uint64_t read_le64(const uint8_t* p) { return read_le32(p) | static_cast<uint64_t>(read_le32(p + 4)) << 32; }

// Bits above the low 16 are dropped: 0x12345 is stored as 45 23.
inline void write_le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void write_le32(uint8_t* p, uint32_t v) {
  write_le16(p, v & 0xFFFF);
  write_le16(p + 2, v >> 16);
}
inline void write_le64(uint8_t* p, uint64_t v) {
  write_le32(p, static_cast<uint32_t>(v));
  write_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

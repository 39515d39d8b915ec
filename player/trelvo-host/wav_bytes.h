#pragma once
// Little-endian fields and 64-bit file positions for the WAV code.

#include <cstdint>
#include <cstdio>
#include <string>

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

// Opens by wide path, so every character of a Windows file name survives.
inline std::FILE* open_file(const std::wstring& path, const wchar_t* mode) { return _wfopen(path.c_str(), mode); }

inline bool seek_file(std::FILE* file, uint64_t position) {
  return _fseeki64(file, static_cast<int64_t>(position), SEEK_SET) == 0;
}

// The file's size in bytes; leaves the position at the start.
inline uint64_t file_size(std::FILE* file) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return 0;
  const int64_t size = _ftelli64(file);
  _fseeki64(file, 0, SEEK_SET);
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

/*
 * Writes and reads whole files by wide-character path and asks Windows whether a path exists.
 */
#pragma once
// Scratch folders and files for the host's tests; hand-made WAV files (wav_bytes_builder.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/platform_types.h"
#include "tests/support/host/scratch_folder.h"
#include "tests/support/wav_bytes_builder.h"

inline void write_file(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  // A failed assertion only leaves this helper; the calling test goes on.
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline std::vector<uint8_t> read_file(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  // A file that cannot be opened reads as empty, just like one of zero bytes; file_exists tells a
  // missing one apart.
  if (f == nullptr) return bytes;
  uint8_t buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

inline bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

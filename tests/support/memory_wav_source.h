#pragma once
// The bytes of a WAV file in memory as the header walk's source: a file on a disk (positions,
// a size) or a stream (front to back), optionally failing from a given position on, as a pipe
// whose writer broke.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "player/trelvo-host/wav/wav_header.h"

class memory_wav_source : public wav_byte_source {
 public:
  memory_wav_source(const uint8_t* data, std::size_t size, bool stream) : data_(data), size_(size), stream_(stream) {}
  explicit memory_wav_source(const std::vector<uint8_t>& bytes, bool stream = false)
      : memory_wav_source(bytes.data(), bytes.size(), stream) {}

  // Reads that reach `position` fail.
  void fail_from(uint64_t position) { fail_from_ = position; }
  // The size a file on a disk reports; none for a stream.
  std::optional<uint64_t> disk_size() const { return stream_ ? std::nullopt : std::optional<uint64_t>(size_); }
  uint64_t position() const { return position_; }

  bool read(void* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    if (position_ + size > fail_from_) return false;
    if (position_ < size_) got = static_cast<std::size_t>(std::min<uint64_t>(size, size_ - position_));
    if (got != 0) std::memcpy(buffer, data_ + position_, got);
    position_ += got;
    return true;
  }
  bool seek(uint64_t position) override {
    if (stream_) return false;
    position_ = position;
    return true;
  }
  std::string failure_text() const override { return stream_ ? "the pipe broke" : "the disk failed"; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  bool stream_;
  uint64_t position_ = 0;
  uint64_t fail_from_ = UINT64_MAX;
};

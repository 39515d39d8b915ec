#pragma once
// Host objects of the tests' own: an abort signal, byte streams and a string.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "audio/abort_callback.h"
#include "boundary/host_boundary.h"
#include "host/host_objects.h"
#include "player/trelvo-host/host_string.h"

class host_abort final : public trelvo_io::abort_callback {
 public:
  host_abort() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~host_abort() { CloseHandle(event_); }
  bool abort_requested() override { return aborting; }
  HANDLE abort_event() override { return event_; }
  bool aborting = false;

 private:
  HANDLE event_;
};

// What the host's streams throw at the end of their data.
class host_stream_end : public std::runtime_error {
 public:
  host_stream_end() : std::runtime_error("host stream ended") {}
};

class host_reader final : public stream_reader {
 public:
  explicit host_reader(std::vector<uint8_t> data) : data_(std::move(data)) {}
  uint32_t read_some(void* buffer, uint32_t size, trelvo_io::abort_callback&) override {
    ++calls;
    const uint64_t n = std::min<uint64_t>(size, data_.size() - position);
    if (n != 0) std::memcpy(buffer, data_.data() + position, static_cast<std::size_t>(n));
    position += n;
    return static_cast<uint32_t>(n);
  }
  void read_exact(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override {
    host_boundary::guard([&] {
      if (read_some(buffer, size, abort) != size) throw host_stream_end();
    });
  }
  // Honours the whole 64-bit count: a count past the end skips to the end.
  uint64_t skip_some(uint64_t count, trelvo_io::abort_callback&) override {
    ++calls;
    skip_requests.push_back(count);
    const uint64_t n = std::min<uint64_t>(count, data_.size() - position);
    position += n;
    return n;
  }
  void skip_exact(uint64_t count, trelvo_io::abort_callback& abort) override {
    host_boundary::guard([&] {
      if (skip_some(count, abort) != count) throw host_stream_end();
    });
  }
  uint64_t size() const { return data_.size(); }

  uint64_t position = 0;
  int calls = 0;
  std::vector<uint64_t> skip_requests;  // every count skip_some was asked for

 private:
  std::vector<uint8_t> data_;
};

class host_writer final : public stream_writer {
 public:
  void write_all(const void* data, uint32_t size, trelvo_io::abort_callback&) override {
    ++calls;
    const auto* bytes = static_cast<const uint8_t*>(data);
    written.insert(written.end(), bytes, bytes + size);
  }
  std::vector<uint8_t> written;
  int calls = 0;
};

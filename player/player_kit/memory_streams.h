#pragma once
// A host's byte streams over memory, for the programs that play the host's part in tests,
// benchmarks and fuzz targets: the reader hands out its bytes honestly (short only at their
// end, a skip of any 64-bit count) and records what it was asked; the writer keeps every call's
// bytes apart. Portable; their throwing operations are guarded for calls from a component.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "boundary/player_side/host_boundary.h"
#include "player/player_kit/host_error.h"
#include "host/host_objects.h"

namespace player_kit {

using bytes = std::vector<uint8_t>;

// Tells a memory reader to read bytes it does not own.
struct borrowed_t {};
inline constexpr borrowed_t borrowed{};

// What a memory reader throws at the end of its data, unless told otherwise.
class stream_ended : public std::runtime_error {
 public:
  stream_ended() : std::runtime_error("stream ended") {}
};

// End: the exception an exact read or skip past the end throws (default-constructed).
template <typename End = stream_ended>
class memory_reader : public stream_reader {
 public:
  explicit memory_reader(bytes data) : owned_(std::move(data)), data_(&owned_) {}
  // Reads `data` without a copy; it must outlive the reader.
  memory_reader(borrowed_t, const bytes& data) : data_(&data) {}
  memory_reader(const memory_reader&) = delete;
  memory_reader& operator=(const memory_reader&) = delete;

  uint32_t read_some(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override {
    return host_boundary::guard([&] {
      note(abort);
      if (throw_on_read) throw_on_read();
      const uint64_t n = std::min<uint64_t>(size, data_->size() - position);
      if (n != 0) std::memcpy(buffer, data_->data() + position, static_cast<std::size_t>(n));
      position += n;
      return static_cast<uint32_t>(n);
    });
  }
  void read_exact(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override {
    host_boundary::guard([&] {
      ++exact_calls;
      if (read_some(buffer, size, abort) != size) throw End();
    });
  }
  uint64_t skip_some(uint64_t count, trelvo_io::abort_callback& abort) override {
    note(abort);
    if (recording) skip_requests.push_back(count);
    const uint64_t n = std::min<uint64_t>(count, data_->size() - position);
    position += n;
    return n;
  }
  void skip_exact(uint64_t count, trelvo_io::abort_callback& abort) override {
    host_boundary::guard([&] {
      if (skip_some(count, abort) != count) throw End();
    });
  }

  uint64_t size() const { return data_->size(); }
  const bytes& data() const { return *data_; }

  uint64_t position = 0;
  int calls = 0;        // read_some and skip_some calls, the exact ones' included
  int exact_calls = 0;  // read_exact calls
  std::vector<uint64_t> skip_requests;                   // every count skip_some was asked for
  std::vector<const trelvo_io::abort_callback*> aborts_seen;  // the signal of every call
  std::function<void()> throw_on_read;  // when set, every read_some calls it first
  bool recording = true;  // false: skip_requests and aborts_seen stay empty (for benchmarks)

 private:
  void note(trelvo_io::abort_callback& abort) {
    ++calls;
    if (recording) aborts_seen.push_back(&abort);
  }
  bytes owned_;
  const bytes* data_;
};

class memory_writer final : public stream_writer {
 public:
  void write_all(const void* data, uint32_t size, trelvo_io::abort_callback&) override {
    host_boundary::guard([&] {
      written_ += size;
      if (written_ > limit) throw host_error("the component wrote more than " + std::to_string(limit) + " bytes");
      const auto* p = static_cast<const uint8_t*>(data);
      calls.emplace_back(p, p + size);
      if (after_write) after_write();
    });
  }
  // Every call's bytes, in order.
  bytes all() const {
    bytes b;
    for (const bytes& c : calls) b.insert(b.end(), c.begin(), c.end());
    return b;
  }

  std::vector<bytes> calls;
  std::function<void()> after_write;  // when set, called after every write
  uint64_t limit = 64u << 20;         // more bytes than this is a component that does not stop

 private:
  uint64_t written_ = 0;
};

}  // namespace player_kit

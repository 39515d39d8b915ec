#pragma once
// Streams, variables and helpers of the configuration tests' own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "audio/abort_callback.h"
#include "config/config_registry.h"
#include "foundation/block.h"
#include "foundation/guid.h"
#include "host/host_objects.h"
#include "player/player_kit/memory_streams.h"

using bytes = std::vector<uint8_t>;

// {10BB3EBD-DDF7-4975-A3CC-23084829453E}
inline constexpr GUID example_guid = {0x10BB3EBD, 0xDDF7, 0x4975, {0xA3, 0xCC, 0x23, 0x08, 0x48, 0x29, 0x45, 0x3E}};

// A GUID whose first in-memory byte is `first` and the rest zero.
inline GUID guid_with_first_byte(uint8_t first) { return GUID{first, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}; }

inline bytes guid_bytes(const GUID& g) {
  bytes b(16);
  std::memcpy(b.data(), &g, 16);
  return b;
}

// One record with an explicit length field, which need not match the payload given.
inline bytes record_with_length(const GUID& g, uint32_t length, const bytes& payload) {
  bytes b = guid_bytes(g);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

inline bytes record(const GUID& g, const bytes& payload) {
  return record_with_length(g, static_cast<uint32_t>(payload.size()), payload);
}

inline bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the test streams throw at the end of their data.
class stream_end : public std::runtime_error {
 public:
  stream_end() : std::runtime_error("test stream ended") {}
};

// The player kit's streams, ending with stream_end.
using memory_reader = player_kit::memory_reader<stream_end>;
using memory_writer = player_kit::memory_writer;


// Puts both registry heads back when a test ends: records never unlink themselves, and these
// are on the test's stack.
struct registry_scope {
  config_load_entry* load = config_load_list;
  config_save_entry* save = config_save_list;
  registry_scope() = default;
  registry_scope(const registry_scope&) = delete;
  registry_scope& operator=(const registry_scope&) = delete;
  ~registry_scope() {
    config_load_list = load;
    config_save_list = save;
  }
};

// A load record whose behaviour the test gives; by default it reads its whole payload.
class load_var final : public config_load_entry {
 public:
  using body_fn = std::function<void(load_var&, stream_reader&, uint32_t, trelvo_io::abort_callback&)>;

  explicit load_var(const GUID& g, body_fn b = read_whole) : config_load_entry(g), body(std::move(b)) {}

  void load_value(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) override {
    sizes.push_back(size);
    body(*this, reader, size, abort);
  }

  static void read_whole(load_var& v, stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) {
    bytes b(size);
    if (size != 0) reader.read_exact(b.data(), size, abort);
    v.received.push_back(b);
  }
  // Reads exactly n bytes with read_exact, keeping what it got.
  static body_fn read_exactly(uint32_t n) {
    return [n](load_var& v, stream_reader& reader, uint32_t, trelvo_io::abort_callback& abort) {
      bytes b(n);
      v.received.push_back({});
      reader.read_exact(b.data(), n, abort);
      v.received.back() = b;
    };
  }

  body_fn body;
  std::vector<uint32_t> sizes;    // the size handed to each call
  std::vector<bytes> received;    // what each call read (empty where it failed first)
};

// A save record that writes `payload` in pieces of at most `piece` bytes.
class save_var final : public config_save_entry {
 public:
  save_var(const GUID& g, bytes p, std::size_t piece_size = 7)
      : config_save_entry(g), payload(std::move(p)), piece(piece_size) {}

  void save_value(stream_writer& writer, trelvo_io::abort_callback& abort) override {
    ++calls;
    if (before_write) before_write(writer);
    if (payload.empty()) writer.write_all(nullptr, 0, abort);
    for (std::size_t at = 0; at < payload.size(); at += piece) {
      const std::size_t n = std::min(piece, payload.size() - at);
      writer.write_all(payload.data() + at, static_cast<uint32_t>(n), abort);
    }
  }

  bytes payload;
  std::size_t piece;
  int calls = 0;
  std::function<void(stream_writer&)> before_write;
};

#pragma once
// A preset of another implementation than the module's, over a byte vector: what a host's
// preset looks like to the module. Shared by tests, benchmarks and fuzz targets.

#include <cstdint>
#include <utility>
#include <vector>

#include "audio/dsp_preset.h"
#include "host/host_objects.h"

class vector_preset final : public dsp_preset {
 public:
  vector_preset() = default;
  vector_preset(const GUID& g, std::vector<uint8_t> b) : owner(g), bytes(std::move(b)) {}
  vector_preset(const vector_preset&) = default;
  vector_preset& operator=(const vector_preset&) = default;

  GUID* owner_guid(GUID* out) const override {
    *out = owner;
    return out;
  }
  using dsp_preset::owner_guid;
  void assign_owner(const GUID& g) override { owner = g; }
  const uint8_t* byte_data() const override { return bytes.empty() ? nullptr : bytes.data(); }
  uint32_t byte_count() const override { return static_cast<uint32_t>(bytes.size()); }
  void assign_bytes(const void* p, uint32_t size) override {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.assign(b, b + size);
  }
  void read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) override {
    bytes.assign(size, 0);
    if (size != 0) reader.read_exact(bytes.data(), size, abort);
  }

  GUID owner{};
  std::vector<uint8_t> bytes;
};

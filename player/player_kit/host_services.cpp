/*
 * Stores a preset's owner and bytes for the host, copying the bytes in from memory, from another
 * preset or from a stream, so later changes to the source do not reach it.
 */
#include "player/player_kit/host_services.h"

#include "boundary/player_side/host_boundary.h"

#include <cstring>
#include <string>

#include "player/player_kit/host_error.h"

host_preset::host_preset() : owner_{} {}

host_preset::host_preset(const GUID& owner, std::vector<uint8_t> bytes) : owner_(owner), bytes_(std::move(bytes)) {}

void host_preset::assign_bytes(const void* bytes, uint32_t size) {
  host_boundary::guard([&] {
    const auto* first = static_cast<const uint8_t*>(bytes);
    if (size == 0) {
      bytes_.clear();
      return;
    }
    bytes_.assign(first, first + size);
  });
}

void host_preset::assign_from(const dsp_preset& other) {
  owner_ = other.owner_guid();
  const uint8_t* first = other.byte_data();
  // A null pointer is how byte_data reports an empty preset in this class, so it clears the bytes
  // here.
  if (first == nullptr) {
    bytes_.clear();
    return;
  }
  bytes_.assign(first, first + other.byte_count());
}

void host_preset::read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) {
  host_boundary::guard([&] {
    // The storage must have its full size first, because read_exact writes straight into it.
    bytes_.resize(size);
    if (size != 0) reader.read_exact(bytes_.data(), size, abort);
  });
}

#pragma once
// A stream writer that appends to a byte array in memory, so that a variable's payload is
// complete before any byte of its record reaches the host.

#include <cstdint>

#include "audio/abort_callback.h"
#include "foundation/growable_array.h"
#include "host/host_objects.h"

namespace config_stream {
// Doubling, never shrinking: emptied before each variable, it keeps its block for the next.
using buffer = corvil::growable_array_t<uint8_t, corvil::alloc_fast_aggressive>;
}

class buffer_writer final : public stream_writer {
 public:
  // Appends to `target`, which the caller owns and which must outlive this writer.
  explicit buffer_writer(config_stream::buffer& target) : buffer_(&target) {}

  // Throws exception_aborted when the signal is set (nothing is appended), std::bad_alloc when
  // the total would pass 2^32 - 1 bytes or memory runs out (the buffer keeps what it had).
  void write_all(const void* data, uint32_t size, trelvo_io::abort_callback& abort) override;

  const config_stream::buffer& target() const { return *buffer_; }

 private:
  config_stream::buffer* buffer_;
};

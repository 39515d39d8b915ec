#pragma once
// A stream reader fenced in to the next `remaining` bytes of another reader: one record's
// payload while a variable loads it.

#include <cstdint>

#include "audio/abort_callback.h"
#include "host/host_objects.h"

class limited_reader final : public stream_reader {
 public:
  // Reads from `inner` (not owned; it must outlive this reader), at most `limit` bytes.
  limited_reader(stream_reader& inner_reader, uint64_t limit) : inner(&inner_reader), remaining(limit) {}

  // Asks the inner reader for min(size, remaining) bytes; returns what it delivered.
  uint32_t read_some(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override;
  // exception_io_data_truncation when fewer than `size` bytes came.
  void read_exact(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override;
  // Asks the inner reader to skip min(count, remaining) bytes; returns what it skipped.
  uint64_t skip_some(uint64_t count, trelvo_io::abort_callback& abort) override;
  // exception_io_data_truncation when fewer than `count` bytes were skipped.
  void skip_exact(uint64_t count, trelvo_io::abort_callback& abort) override;

  // The bytes this reader may still deliver.
  uint64_t get_remaining() const { return remaining; }

 private:
  stream_reader* inner;
  uint64_t remaining;
};

/*
 * Clips each request to the budget left, then charges what the inner reader reports; the exact
 * forms build on the partial ones and throw on a shortfall.
 */
#include "config/limited_reader.h"

#include <algorithm>

#include "foundation/exceptions.h"

uint32_t limited_reader::read_some(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) {
  // The minimum never exceeds `size`, so narrowing to 32 bits loses nothing.
  const auto asked = static_cast<uint32_t>(std::min<uint64_t>(size, remaining));
  const uint32_t got = inner->read_some(buffer, asked, abort);
  remaining -= got;
  return got;
}

void limited_reader::read_exact(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) {
  // With 3 bytes left, a request for 4 can consume those 3 before throwing.
  if (read_some(buffer, size, abort) != size) throw trelvo_io::exception_io_data_truncation();
}

uint64_t limited_reader::skip_some(uint64_t count, trelvo_io::abort_callback& abort) {
  const uint64_t skipped = inner->skip_some(std::min(count, remaining), abort);
  remaining -= skipped;
  return skipped;
}

void limited_reader::skip_exact(uint64_t count, trelvo_io::abort_callback& abort) {
  if (skip_some(count, abort) != count) throw trelvo_io::exception_io_data_truncation();
}

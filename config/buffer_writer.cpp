#include "config/buffer_writer.h"

#include <cstring>

#include "foundation/checked_math.h"
#include "foundation/exceptions.h"

void buffer_writer::write_all(const void* data, uint32_t size, trelvo_io::abort_callback& abort) {
  if (abort.abort_requested()) throw trelvo_io::exception_aborted();
  const uint32_t old = buffer_->get_count();
  buffer_->set_count(corvil::add_or_throw(old, size));
  // A zero-byte write may come with a null pointer, which memcpy must not see.
  if (size != 0) std::memcpy(buffer_->get_items() + old, data, size);
}

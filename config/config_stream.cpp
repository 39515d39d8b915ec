#include "config/config_stream.h"

#include <cstdint>

#include "foundation/guid.h"

void config_save(stream_writer& /*writer*/, trelvo_io::abort_callback& /*abort*/) {}

void config_load(stream_reader& reader, trelvo_io::abort_callback& abort) {
  for (;;) {
    GUID guid;
    if (reader.read_some(&guid, sizeof(guid), abort) != sizeof(guid)) return;
    uint8_t size_bytes[4];
    reader.read_exact(size_bytes, sizeof(size_bytes), abort);
    const uint32_t size = size_bytes[0] | (size_bytes[1] << 8) | (size_bytes[2] << 16) |
                          (static_cast<uint32_t>(size_bytes[3]) << 24);
    reader.skip_exact(size, abort);
  }
}

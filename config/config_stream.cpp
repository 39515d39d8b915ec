/*
 * Turns registered entries into a byte stream and back. Saving walks its list once, collecting
 * each payload in one reused buffer, because the length must be known before the payload is
 * written. Loading first indexes its list by GUID, then dispatches record by record, moving past
 * unread bytes after each.
 */
#include "config/config_stream.h"

#include <cstdint>

#include "boundary/module/module_boundary.h"
#include "config/avl_tree.h"
#include "config/buffer_writer.h"
#include "config/config_registry.h"
#include "config/limited_reader.h"
#include "foundation/exceptions.h"
#include "foundation/guid.h"

void config_save(stream_writer& writer, trelvo_io::abort_callback& abort) {
  config_stream::buffer payload;
  for (config_save_entry* entry = config_save_list; entry != nullptr; entry = entry->next) {
    payload.set_count(0);
    buffer_writer collect(payload);
    entry->save_value(collect, abort);

    const uint32_t size = payload.get_count();
    // Shifting fixes the byte order on any processor: a size of 300 is stored as 2C 01 00 00.
    const uint8_t size_bytes[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                   static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    writer.write_all(&entry->guid, sizeof(GUID), abort);
    writer.write_all(size_bytes, sizeof(size_bytes), abort);
    if (size != 0) writer.write_all(payload.get_items(), size, abort);
  }
}

namespace {

// Of several entries with one GUID, the one latest in list order is found.
void build_map(avl_tree& map) {
  for (config_load_entry* entry = config_load_list; entry != nullptr; entry = entry->next) {
    const avl_tree::insert_result r = map.insert(entry->guid, entry);
    // Overwriting lets the later entry win; since constructors link at the head, that is the one
    // constructed earliest.
    if (!r.inserted) r.node->value = entry;
  }
}

}  // namespace

void config_load(stream_reader& reader, trelvo_io::abort_callback& abort) {
  avl_tree map;
  build_map(map);
  for (;;) {
    GUID guid;
    if (reader.read_some(&guid, sizeof(guid), abort) != sizeof(guid)) return;
    uint8_t size_bytes[4];
    reader.read_exact(size_bytes, sizeof(size_bytes), abort);
    // The top byte is widened before its shift because 0x80 << 24 does not fit a signed int; the
    // lower three stay below 2^24.
    const uint32_t size = size_bytes[0] | (size_bytes[1] << 8) | (size_bytes[2] << 16) |
                          (static_cast<uint32_t>(size_bytes[3]) << 24);

    const avl_node* node = map.find(guid);
    if (node == nullptr) {
      reader.skip_exact(size, abort);
      continue;
    }
    limited_reader fenced(reader, size);
    try {
      node->value->load_value(fenced, size, abort);
    } catch (const trelvo_io::exception_io_data&) {
      // A variable that cannot use its bytes keeps what it had; the stream stays in step below.
    }
#if defined(ZELKIN_MSVC_BOUNDARY)
    catch (const foreign_exception& e) {
      // The same rule for the host's own data errors, thrown by its reader.
      if (!e.is_a(zelkin_msvc_decorated_name(zelkin_kind_io_data))) throw;
    }
#endif
    // With a length of 10 and 4 bytes consumed, the 6 left are skipped, so the next read starts on
    // a GUID.
    if (fenced.get_remaining() != 0) fenced.skip_exact(fenced.get_remaining(), abort);
  }
}

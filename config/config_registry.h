#pragma once
// The two module-wide registries of configuration variables: one list of records to load,
// one of records to save. A record links itself in by being constructed: it becomes the new
// head. Lists never own, unlink or free their records, so a record must outlive every
// save_config and load_config call; records are linked in before the host first calls either.

#include <cstdint>

#include "audio/abort_callback.h"
#include "foundation/guid.h"
#include "host/host_objects.h"

class config_load_entry;
class config_save_entry;

// Heads of the lists; null until a record links itself in. Constant-initialised, so records
// constructed during static initialisation in any order find them ready.
extern config_load_entry* config_load_list;
extern config_save_entry* config_save_list;

// A variable's part in loading: receives the payload of every record stored under `guid`.
class config_load_entry {
 public:
  // Reads the payload. `reader` delivers at most `size` bytes, the record's payload length;
  // what is left unread is skipped afterwards. exception_io_data (and classes derived from it)
  // thrown from here is dropped by the loader; anything else ends the load.
  virtual void load_value(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) = 0;

  const GUID guid;
  config_load_entry* next;  // the record linked in before this one; null in the last

  config_load_entry(const config_load_entry&) = delete;
  config_load_entry& operator=(const config_load_entry&) = delete;

 protected:
  // Links this record in at the head of config_load_list.
  explicit config_load_entry(const GUID& key) : guid(key), next(config_load_list) { config_load_list = this; }
  // Stays linked: destruction touches neither the list nor `next`.
  ~config_load_entry() = default;
};

// A variable's part in saving: writes its whole payload, which is stored under `guid`.
class config_save_entry {
 public:
  // Writes the payload to `writer`, which collects it in memory; any exception ends the save
  // before a byte of this record reaches the host.
  virtual void save_value(stream_writer& writer, trelvo_io::abort_callback& abort) = 0;

  const GUID guid;
  config_save_entry* next;  // the record linked in before this one; null in the last

  config_save_entry(const config_save_entry&) = delete;
  config_save_entry& operator=(const config_save_entry&) = delete;

 protected:
  // Links this record in at the head of config_save_list.
  explicit config_save_entry(const GUID& key) : guid(key), next(config_save_list) { config_save_list = this; }
  // Stays linked: destruction touches neither the list nor `next`.
  ~config_save_entry() = default;
};

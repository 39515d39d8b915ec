#pragma once
// The host's objects as the module sees them. The module calls them by slot position, on the
// thread of the call that handed them over, keeps none of them beyond that call, and never frees
// them. Whatever they throw passes through the module to the host unchanged (the module's
// cleanups run on the way).

#include <cstdint>

#include "services/service_base.h"

class audio_chunk;
class dsp_preset;
namespace trelvo_io {
class abort_callback;
}

// The host's ordered list of audio blocks for one processing call.
class chunk_list {
 public:
  // The number of blocks; asked again before every step because the list changes.
  // [caller-thread] throws: any
  virtual uint32_t block_count() = 0;
  // The block at index (below the count), the list's own, read and modified in place; valid
  // until the list changes. Null is a broken list (the module throws std::invalid_argument).
  // [caller-thread] [lends result until change] throws: any
  virtual audio_chunk* block_at(uint32_t index) = 0;
  // Removes the block at index; later blocks move down by one. The list keeps the block's storage.
  // [caller-thread] throws: any
  virtual void remove_at(uint32_t index) = 0;
  // A slot of the host's table that the module never calls.
  // [never-called]
  virtual void unused_operation() = 0;
  // Inserts a new block at index (later blocks move up) and returns it, the list's own, for the
  // module to fill; size_hint: the frames per channel the module is about to put into it. Null
  // when the host has no memory (the module throws std::bad_alloc).
  // [caller-thread] [lends result until change] throws: any
  virtual audio_chunk* insert_at(uint32_t index, uint32_t size_hint) = 0;

 protected:
  ~chunk_list() = default;
};

// The host's handle on the track being played; passed through, never called, no reference kept.
class track_handle : public service_base {
 protected:
  ~track_handle() = default;
};

// A source of bytes.
class stream_reader {
 public:
  // Stores up to size bytes into the module's buffer; fewer only at the end of the data. Returns
  // the count stored. Throws the host's own exception for a failure of the source.
  // [caller-thread] [fills buffer] [borrows abort] throws: any
  virtual uint32_t read_some(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) = 0;
  // Fills exactly size bytes or throws (the host's exception; trelvo_io::exception_io_data and
  // its kin for data the host finds damaged).
  // [caller-thread] [fills buffer] [borrows abort] throws: trelvo_io::exception_io_data_truncation, any
  virtual void read_exact(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) = 0;
  // Skips up to count bytes; fewer only at the end of the data. Returns the count skipped.
  // [caller-thread] [borrows abort] throws: any
  virtual uint64_t skip_some(uint64_t count, trelvo_io::abort_callback& abort) = 0;
  // Skips exactly count bytes or throws, as read_exact.
  // [caller-thread] [borrows abort] throws: trelvo_io::exception_io_data_truncation, any
  virtual void skip_exact(uint64_t count, trelvo_io::abort_callback& abort) = 0;

 protected:
  ~stream_reader() = default;
};

// A sink of bytes.
class stream_writer {
 public:
  // Writes all size bytes of the module's buffer, or throws the host's own exception.
  // [caller-thread] [copies data] [borrows abort] throws: trelvo_io::exception_aborted, std::bad_alloc, any
  virtual void write_all(const void* data, uint32_t size, trelvo_io::abort_callback& abort) = 0;

 protected:
  ~stream_writer() = default;
};

// Receives live preset changes while a settings dialog is open, on the dialog's thread. Each
// call carries the setting to use from then on; the preset is the module's and valid only during
// the call (copy it to keep it). What it throws ends the dialog and reaches the host again.
class preset_edit_callback {
 public:
  // [dialog-thread] [borrows preset] throws: std::bad_alloc, any
  virtual void preset_changed(const dsp_preset& preset) = 0;

 protected:
  ~preset_edit_callback() = default;
};

// Opaque: the module stores the pointer handed to the export and never dereferences it.
class host_api;

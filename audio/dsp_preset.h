#pragma once
// A preset: the owner GUID of the effect class it belongs to and opaque bytes. A preset is used
// by one thread at a time; one handed across the boundary is valid for that call. The getters
// never throw; the setters throw std::bad_alloc (or the owner's own exception) and then leave the
// preset as it was.

#include <cstdint>

#include "foundation/guid.h"

class stream_reader;
namespace trelvo_io {
class abort_callback;
}

// The host's presets are handed to descriptors; the module's own are handed to the host's
// preset_edit_callback.
class dsp_preset {
 public:
  // The owner, stored in *out; returns out (a result pointer, as dsp_entry::effect_guid).
  // [caller-thread] [fills out] nothrow
  virtual GUID* owner_guid(GUID* out) const = 0;
  // [caller-thread] [copies owner] nothrow
  virtual void assign_owner(const GUID& owner) = 0;
  // The first data byte (null while there is none); valid until the preset changes.
  // [caller-thread] [lends result until change] nothrow
  virtual const uint8_t* byte_data() const = 0;
  // The number of data bytes.
  // [caller-thread] nothrow
  virtual uint32_t byte_count() const = 0;
  // Replaces the data with size bytes from bytes (null allowed for 0).
  // [caller-thread] [copies bytes] throws: std::bad_alloc, any
  virtual void assign_bytes(const void* bytes, uint32_t size) = 0;
  // Replaces the data with exactly size bytes read from the host's stream.
  // [caller-thread] [borrows reader, abort] throws: std::bad_alloc, pass-through, any
  virtual void read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) = 0;

  GUID owner_guid() const {
    GUID guid;
    return *owner_guid(&guid);
  }

  // Owner, then bytes, become those of source; works between any two implementations.
  dsp_preset& operator=(const dsp_preset& source);

 protected:
  dsp_preset() = default;
  dsp_preset(const dsp_preset&) = default;
  ~dsp_preset() = default;
};

// Equal when owners, sizes and bytes (unsigned) agree, tested in that order.
bool operator==(const dsp_preset& a, const dsp_preset& b);
inline bool operator!=(const dsp_preset& a, const dsp_preset& b) { return !(a == b); }

/*
 * Presents an owner GUID and a byte array through the dsp_preset interface. Both assignment
 * operators go through dsp_preset's own assignment instead of copying the two fields, so the
 * source may be a preset with different storage.
 */
#pragma once
// The module's own preset: owner GUID and bytes in a growable array.

#include <cstdint>

#include "audio/dsp_preset.h"
#include "foundation/growable_array.h"
#include "foundation/guid.h"

class stream_reader;
namespace trelvo_io {
class abort_callback;
}

class dsp_preset_impl : public dsp_preset {
 public:
  dsp_preset_impl();
  // An empty preset assigned from source.
  dsp_preset_impl(const dsp_preset& source);
  dsp_preset_impl(const dsp_preset_impl& source);
  dsp_preset_impl& operator=(const dsp_preset& source) {
    dsp_preset::operator=(source);
    return *this;
  }
  // Without this overload the compiler would generate a memberwise copy for a source of this exact
  // type, bypassing the base's assignment.
  dsp_preset_impl& operator=(const dsp_preset_impl& source) {
    dsp_preset::operator=(source);
    return *this;
  }
  ~dsp_preset_impl() = default;

  GUID* owner_guid(GUID* out) const override;
  using dsp_preset::owner_guid;
  void assign_owner(const GUID& new_owner) override;
  const uint8_t* byte_data() const override;
  uint32_t byte_count() const override;
  void assign_bytes(const void* bytes, uint32_t size) override;
  void read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) override;

 private:
  GUID owner;
  corvil::growable_array_t<uint8_t, corvil::alloc_standard> data;
};

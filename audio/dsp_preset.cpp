/*
 * Copies and compares presets through their virtual getters and setters alone, so either side may
 * be a host object. Assignment and both copying constructors end in assign_bytes, which resizes
 * one growable array and copies into it; read_bytes_from resizes the same array and lets the
 * stream fill it. Either resize may move the storage, so a byte_data pointer taken earlier must
 * not be used afterwards.
 */
#include "audio/dsp_preset.h"
#include "audio/dsp_preset_impl.h"

#include <cstring>

#include "boundary/module/host_object.h"
#include "boundary/module/module_boundary.h"
#include "host/host_objects.h"

dsp_preset& dsp_preset::operator=(const dsp_preset& source) {
  assign_owner(source.owner_guid());
  const uint32_t size = source.byte_count();
  const uint8_t* bytes = source.byte_data();
  // On self-assignment bytes may point into this preset's own storage, a case
  // dsp_preset_impl::assign_bytes handles.
  assign_bytes(bytes, size);
  return *this;
}

bool operator==(const dsp_preset& a, const dsp_preset& b) {
  if (a.owner_guid() != b.owner_guid()) return false;
  const uint32_t size = a.byte_count();
  if (size != b.byte_count()) return false;
  // Size 0 is settled first because byte_data may be null then.
  return size == 0 || std::memcmp(a.byte_data(), b.byte_data(), size) == 0;
}

dsp_preset_impl::dsp_preset_impl() : owner() {}

dsp_preset_impl::dsp_preset_impl(const dsp_preset& source) : dsp_preset_impl() { dsp_preset::operator=(source); }

dsp_preset_impl::dsp_preset_impl(const dsp_preset_impl& source) : dsp_preset(), owner() {
  dsp_preset::operator=(source);
}

GUID* dsp_preset_impl::owner_guid(GUID* out) const {
  *out = owner;
  return out;
}

void dsp_preset_impl::assign_owner(const GUID& new_owner) { owner = new_owner; }

const uint8_t* dsp_preset_impl::byte_data() const { return data.get_items(); }

uint32_t dsp_preset_impl::byte_count() const { return data.get_count(); }

namespace {

// Resizes, then copies. A refused resize, a shrinking one too, keeps the old bytes and their
// count: a cut-down old preset could otherwise read as a valid new one.
void take_bytes(corvil::growable_array_t<uint8_t, corvil::alloc_standard>& data, const void* bytes, uint32_t size) {
  data.set_count_or_keep(size);
  if (size != 0) std::memcpy(data.get_items(), bytes, size);
}

}  // namespace

void dsp_preset_impl::assign_bytes(const void* bytes, uint32_t size) {
  module_boundary::slot([&](module_boundary::caller) {
    // A preset assigned from itself keeps its bytes: copy through a temporary only then.
    if (size != 0 && data.owns(bytes)) {
      // With 8 bytes held, assigning 4 from offset 4 would first shrink the array to 4, leaving
      // the source past its end.
      dsp_preset_impl copy;
      take_bytes(copy.data, bytes, size);
      take_bytes(data, copy.data.get_items(), size);
      return;
    }
    take_bytes(data, bytes, size);
  });
}

void dsp_preset_impl::read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) {
  module_boundary::slot([&](module_boundary::caller from) {
    const module_boundary::host_object<stream_reader> source(reader, from);
    const module_boundary::host_object<trelvo_io::abort_callback> signal(abort, from);
    // Resizing first means a refused allocation consumes nothing from the stream.
    data.set_count_or_keep(size);
    if (size > 0) source.get().read_exact(data.get_items(), size, signal.get());
  });
}

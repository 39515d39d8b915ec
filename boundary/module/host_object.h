#pragma once
// An object the host handed to one of the module's slots, as the slot's body reaches it: when
// the host called, a stand-in whose every operation goes through module_boundary::call_host;
// when the module called itself, the object as it is.

#include "boundary/module/module_boundary.h"

#if defined(ZELKIN_MSVC_BOUNDARY)
// The interfaces of the host's objects, named only: audio/'s effect base includes this header,
// and their stand-ins, which include audio/, live apart in boundary/stand_ins/.
class audio_chunk;
class chunk_list;
class dsp_preset;
class preset_edit_callback;
class stream_reader;
class stream_writer;
namespace corvil {
class string_base;
}
namespace trelvo_io {
class abort_callback;
}
#endif

namespace module_boundary {

#if defined(ZELKIN_MSVC_BOUNDARY)

// Room for one stand-in: the largest, the block list's (with the stand-ins of two of its
// blocks), takes six pointers.
struct stand_in_storage {
  alignas(void*) unsigned char bytes[8 * sizeof(void*)];
};

// Each makes in `storage` the stand-in for `object` whose every operation goes through
// call_host_from_slot, and returns it (boundary/stand_ins/stand_ins.cpp). A stand-in holds
// pointers only and needs no destructor.
chunk_list& make_stand_in(chunk_list& object, stand_in_storage& storage);
trelvo_io::abort_callback& make_stand_in(trelvo_io::abort_callback& object, stand_in_storage& storage);
stream_reader& make_stand_in(stream_reader& object, stand_in_storage& storage);
stream_writer& make_stand_in(stream_writer& object, stand_in_storage& storage);
corvil::string_base& make_stand_in(corvil::string_base& object, stand_in_storage& storage);
dsp_preset& make_stand_in(dsp_preset& object, stand_in_storage& storage);
const dsp_preset& make_stand_in(const dsp_preset& object, stand_in_storage& storage);
preset_edit_callback& make_stand_in(preset_edit_callback& object, stand_in_storage& storage);

template <typename I>
class host_object {
 public:
  host_object(I& object, caller from) : object_(from == caller::host ? &make_stand_in(object, storage_) : &object) {}
  host_object(const host_object&) = delete;
  host_object& operator=(const host_object&) = delete;
  I& get() const { return *object_; }

 private:
  stand_in_storage storage_;
  I* object_;
};

#else

template <typename I>
class host_object {
 public:
  host_object(I& object, caller) : object_(&object) {}
  host_object(const host_object&) = delete;
  host_object& operator=(const host_object&) = delete;
  I& get() const { return *object_; }

 private:
  I* object_;
};

#endif

}  // namespace module_boundary

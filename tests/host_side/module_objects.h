#pragma once
// The module's effects and descriptors reached as the host reaches them: a raw object pointer
// and its table, each operation called by its slot position. References are plain pointer
// holders (the one-pointer layout of a counted reference) that the module assigns into.

#include <cstdint>

#include "audio/dsp_entry.h"
#include "foundation/guid.h"
#include "foundation/platform_types.h"
#include "tests/host_side/host_audio_objects.h"
#include "tests/host_side/loaded_module.h"

namespace corvil {
class string_base;
}
namespace trelvo_io {
class abort_callback;
}

// release, add_ref, query: the first three slots of every service.
class module_service {
 public:
  explicit module_service(void* object = nullptr) : object_(object) {}
  void* get() const { return object_; }

  int32_t release() const { return slot_of<int32_t(HOST_THISCALL*)(void*)>(object_, 0)(object_); }
  int32_t add_ref() const { return slot_of<int32_t(HOST_THISCALL*)(void*)>(object_, 1)(object_); }
  // `holder` is the host's reference: the module adds a reference and stores the pointer.
  bool query(void*& holder, const GUID& guid) const {
    return slot_of<bool(HOST_THISCALL*)(void*, void**, const GUID*)>(object_, 2)(object_, &holder, &guid);
  }

 protected:
  void* object_;
};

// dsp, then dsp_v2.
class module_effect : public module_service {
 public:
  enum slot { process_slot = 3, drop_state_slot, latency_slot, wants_track_end_slot, process_abortable_slot };
  using module_service::module_service;

  void process(recording_chunk_list& list, void* const& track_holder, uint32_t flags) const {
    slot_of<void(HOST_THISCALL*)(void*, recording_chunk_list*, void* const*, uint32_t)>(object_, process_slot)(
        object_, &list, &track_holder, flags);
  }
  void drop_state() const { slot_of<void(HOST_THISCALL*)(void*)>(object_, drop_state_slot)(object_); }
  double latency_seconds() const { return slot_of<double(HOST_THISCALL*)(void*)>(object_, latency_slot)(object_); }
  bool wants_track_end_notice() const {
    return slot_of<bool(HOST_THISCALL*)(void*)>(object_, wants_track_end_slot)(object_);
  }
  void process_abortable(recording_chunk_list& list, void* const& track_holder, uint32_t flags,
                         trelvo_io::abort_callback& abort) const {
    slot_of<void(HOST_THISCALL*)(void*, recording_chunk_list*, void* const*, uint32_t, trelvo_io::abort_callback*)>(
        object_, process_abortable_slot)(object_, &list, &track_holder, flags, &abort);
  }
};

// dsp_entry, then dsp_entry_v2.
class module_descriptor : public module_service {
 public:
  enum slot { display_name_slot = 3, make_default_preset_slot, create_effect_slot, effect_guid_slot,
              has_settings_dialog_slot, edit_preset_slot, edit_preset_live_slot };
  using module_service::module_service;

  void display_name(corvil::string_base& out) const {
    slot_of<void(HOST_THISCALL*)(void*, corvil::string_base*)>(object_, display_name_slot)(object_, &out);
  }
  bool make_default_preset(host_preset& preset) const {
    return slot_of<bool(HOST_THISCALL*)(void*, host_preset*)>(object_, make_default_preset_slot)(object_, &preset);
  }
  bool create_effect(void*& holder, const host_preset& preset) const {
    return slot_of<bool(HOST_THISCALL*)(void*, void**, const host_preset*)>(object_, create_effect_slot)(
        object_, &holder, &preset);
  }
  // The slot stores the GUID through a result pointer and returns that pointer.
  GUID effect_guid() const {
    GUID guid{};
    GUID* const returned = slot_of<GUID*(HOST_THISCALL*)(void*, GUID*)>(object_, effect_guid_slot)(object_, &guid);
    EXPECT_EQ(returned, &guid) << "effect_guid returns its result pointer";
    return guid;
  }
  bool has_settings_dialog() const {
    return slot_of<bool(HOST_THISCALL*)(void*)>(object_, has_settings_dialog_slot)(object_);
  }
  bool edit_preset(host_preset& preset, HWND parent) const {
    return slot_of<bool(HOST_THISCALL*)(void*, host_preset*, HWND)>(object_, edit_preset_slot)(object_, &preset,
                                                                                               parent);
  }
};

// The two class GUIDs in the Windows byte layout.
inline const uint8_t with_presets_guid_bytes[16] = {0x16, 0xAF, 0x6B, 0x7F, 0x65, 0x1B, 0xA4, 0x40,
                                                    0x09, 0x99, 0x73, 0x60, 0xA7, 0x53, 0x73, 0x6F};
inline const uint8_t without_presets_guid_bytes[16] = {0x24, 0x01, 0xBA, 0x22, 0xDB, 0x5D, 0xEE, 0x42,
                                                       0xB5, 0x2A, 0xC9, 0x33, 0x89, 0x5A, 0xF0, 0x99};

inline GUID guid_from_bytes(const uint8_t (&bytes)[16]) {
  GUID g;
  std::memcpy(&g, bytes, sizeof g);
  return g;
}

// The descriptor of one of the module's two effects (0: with presets, 1: without), found by its
// effect GUID among the factory records (create_instance is slot 0 of a record), whatever their
// order. The host's holder keeps it; descriptors are static, so nothing needs releasing.
inline module_descriptor descriptor_of(std::size_t effect) {
  if (effect > 1) return module_descriptor();
  const uint8_t(&wanted)[16] = effect == 0 ? with_presets_guid_bytes : without_presets_guid_bytes;
  for (service_factory_base* record : loaded_module::get().factories()) {
    if (std::memcmp(record->service_class_guid, &dsp_entry::interface_guid, sizeof(GUID)) != 0) continue;
    void* holder = nullptr;
    slot_of<void(HOST_THISCALL*)(void*, void**)>(record, 0)(record, &holder);
    const module_descriptor descriptor(holder);
    const GUID guid = descriptor.effect_guid();
    if (std::memcmp(&guid, wanted, sizeof guid) == 0) return descriptor;
  }
  return module_descriptor();
}

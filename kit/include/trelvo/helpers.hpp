// Header-only C++17 helpers for authors, on the outside view (trelvo.h) and nothing else: GUIDs
// compared, a counted reference assigned as the protocol wants, a factory record that names its
// service, a host string's text replaced, a preset's owner and bytes read. No exceptions: each
// helper only calls slots, and what a host's slot throws passes through unchanged.
#ifndef TRELVO_HELPERS_HPP
#define TRELVO_HELPERS_HPP

#include "trelvo/trelvo.h"

namespace trelvo {

inline bool same(const trelvo_guid& a, const trelvo_guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}

// Assigns `object` (any service: its table starts with release, add_ref, query) into the caller's
// reference: a reference added to the new object first, then the old one released.
inline void assign(trelvo_service_ref* out, void* object) {
  auto* service = static_cast<trelvo_service_base*>(object);
  TRELVO_CALL0(service, add_ref);
  if (out->object != nullptr) TRELVO_CALL0(out->object, release);
  out->object = service;
}

// A factory record whose create_instance assigns one static service: link them by `next`.
//   trelvo::factory_record version_record{&trelvo_guid_componentversion, &the_version, nullptr};
struct factory_record : trelvo_service_factory_base {
  void* service;
  constexpr factory_record(const trelvo_guid* service_class, void* the_service, trelvo_service_factory_base* next_record)
      : trelvo_service_factory_base{&table_of_records, next_record, service_class}, service(the_service) {}

 private:
  TRELVO_THISCALL_BEGIN
  static void TRELVO_THISCALL create_instance(TRELVO_SELF(trelvo_service_factory_base), trelvo_service_ref* out) {
    assign(out, static_cast<factory_record*>(self)->service);
  }
  TRELVO_THISCALL_END
  static constexpr trelvo_service_factory_base_table table_of_records = {create_instance};
};

// Replaces the text of a host's string with a zero-terminated UTF-8 text.
inline void set_text(trelvo_string_base* out, const char* text) { TRELVO_CALL(out, replace_text, text, TRELVO_TO_ZERO); }

// A preset's owner, by value.
inline trelvo_guid owner_of(const trelvo_dsp_preset* preset) {
  trelvo_guid owner;
  return *TRELVO_CALL(preset, owner_guid, &owner);
}

// Whether a preset is `owner`'s and holds exactly sizeof(T) bytes; if so, they are copied to *value.
template <class T>
bool read_preset(const trelvo_dsp_preset* preset, const trelvo_guid& owner, T* value) {
  if (!same(owner_of(preset), owner) || TRELVO_CALL0(preset, byte_count) != sizeof(T)) return false;
  const uint8_t* bytes = TRELVO_CALL0(preset, byte_data);
  auto* to = reinterpret_cast<uint8_t*>(value);
  for (size_t i = 0; i < sizeof(T); ++i) to[i] = bytes[i];
  return true;
}

}  // namespace trelvo

#endif  // TRELVO_HELPERS_HPP

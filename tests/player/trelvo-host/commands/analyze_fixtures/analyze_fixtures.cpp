// A small Trelvo component for the tests of trelvo-host analyze: effects whose response is known
// apart from the analyzer.
//   "Fixture soft clip"             y = tanh(x), in double
//   "Fixture false latency"         y = x, reporting a latency of 1000 frames it does not have
//   "Fixture difference in double"  y[n] = (1 + s) x[n] - s x[n-1] in double, s from a preset of
//                                   4 bytes, a whole percentage (default 100 %), as the strength
//                                   effect's
//   "Fixture NaN"                   NaN for every sample
//   "Fixture mono"                  every block made one channel of the same frame count
// The interfaces are the outside view's (kit/include/trelvo/trelvo.h) and its C++ helpers
// (helpers.hpp), as an author of another hand includes them; nothing of the module is used, nor
// GCC's C++ runtime.

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "trelvo/helpers.hpp"
#include "../../../../support/fixture/counted_effect.hpp"

// malloc(0) may return null, which a caller of new would not expect, so a request for no bytes
// asks for one.
void* operator new(std::size_t n) { return std::malloc(n != 0 ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
// Compilers may call this sized form from C++14 on; both forms must free what the malloc above
// gave.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TRELVO_THISCALL_BEGIN

using trelvo::assign;
using trelvo::same;

enum class kind { soft_clip, false_latency, difference, nan, mono };

// ------------------------------------------------------------------ the effect

// Every sample of every block through the effect's formula; the previous input per channel
// kept in double.
struct fixture_effect : trelvo_dsp_v2 {
  // Defined after effect_table, whose functions in turn need this struct complete.
  fixture_effect(kind k, double strength);
  long count_ = 0;
  kind kind_;
  // A fraction, not a percentage: 1.0 for 100 %.
  double strength_;
  // Used by the difference effect alone, which filters the first 8 channels and passes further
  // ones through unchanged.
  double previous_[8] = {};
  // Stays 0 until a block has been processed; after that it is the rate of the latest block.
  uint32_t rate_ = 0;
};

// The downcast holds because effect_table is set by fixture_effect's constructor alone, so an
// object that reaches these functions through it is a fixture_effect.
fixture_effect* effect_of(trelvo_dsp_v2* self) { return static_cast<fixture_effect*>(self); }

// Afterwards the next sample is filtered as if silence came before it: y = (1 + s) x.
void TRELVO_THISCALL effect_drop_state(TRELVO_SELF(trelvo_dsp_v2)) {
  std::memset(effect_of(self)->previous_, 0, sizeof effect_of(self)->previous_);
}
double TRELVO_THISCALL effect_latency_seconds(TRELVO_SELF(trelvo_dsp_v2)) {
  const fixture_effect& effect = *effect_of(self);
  // 1000 frames at 48000 Hz are reported as about 0.0208 s. Before the first block the rate is
  // unknown, and testing it avoids a division by zero.
  return effect.kind_ == kind::false_latency && effect.rate_ != 0 ? 1000.0 / effect.rate_ : 0.0;
}
bool TRELVO_THISCALL effect_wants_track_end_notice(TRELVO_SELF(trelvo_dsp_v2)) { return (void)self, false; }

void TRELVO_THISCALL effect_process_abortable(TRELVO_SELF(trelvo_dsp_v2), trelvo_chunk_list* list,
                                              const trelvo_service_ref*, uint32_t, trelvo_abort_callback*) {
  fixture_effect& effect = *effect_of(self);
  for (uint32_t i = 0; i < TRELVO_CALL0(list, block_count); ++i) {
    trelvo_audio_chunk* block = TRELVO_CALL(list, block_at, i);
    const uint32_t channels = TRELVO_CALL0(block, channel_count), frames = TRELVO_CALL0(block, frame_count);
    // Stored before the branch on the kind, so that effect_latency_seconds can use it after the
    // call.
    effect.rate_ = TRELVO_CALL0(block, get_sample_rate);
    float* data = TRELVO_CALL0(block, sample_data);
    if (effect.kind_ == kind::mono) {
      // No sample is mixed or moved by this code; the block just gets a one-channel layout, and
      // the loop over samples is skipped.
      TRELVO_CALL(block, set_channel_layout, 1, 0x4);
      continue;
    }
    for (uint32_t f = 0; f < frames; ++f)
      for (uint32_t c = 0; c < channels; ++c) {
        const double x = data[f * channels + c];
        // The false latency kind matches none of the cases below, so its samples go back as they
        // came.
        double y = x;
        if (effect.kind_ == kind::soft_clip) y = std::tanh(x);
        if (effect.kind_ == kind::nan) y = std::nan("");
        // The bound on c keeps the index within previous_.
        if (effect.kind_ == kind::difference && c < 8) {
          // With strength 1, a previous input of 0.25 and x = 0.5 this gives 2 * 0.5 - 0.25 =
          // 0.75.
          y = (1.0 + effect.strength_) * x - effect.strength_ * effect.previous_[c];
          // Keeps the input, not y: the filter looks back at x[n-1], and data is overwritten in
          // place just below. The value carries over to the next block, so block borders leave no
          // trace in the output.
          effect.previous_[c] = x;
        }
        // The one rounding to float; everything before it is in double.
        data[f * channels + c] = static_cast<float>(y);
      }
  }
}
void TRELVO_THISCALL effect_process(TRELVO_SELF(trelvo_dsp_v2), trelvo_chunk_list* list,
                                    const trelvo_service_ref* track, uint32_t flags) {
  // The null callback is harmless because the function called leaves that parameter unnamed and
  // never reads it.
  effect_process_abortable(self, list, track, flags, nullptr);
}

// Filled by position, so the order must follow the fields of trelvo_dsp_v2_table; entries of the
// same type could be swapped without a compile error.
const trelvo_dsp_v2_table effect_table = {
    counted_effect<fixture_effect>::release, counted_effect<fixture_effect>::add_ref, counted_effect<fixture_effect>::query,
    effect_process, effect_drop_state, effect_latency_seconds, effect_wants_track_end_notice, effect_process_abortable};

fixture_effect::fixture_effect(kind k, double strength) : trelvo_dsp_v2{&effect_table}, kind_(k), strength_(strength) {}

// ------------------------------------------------------------------ the descriptors

// One static descriptor per effect, all on one table; the preset is a whole percentage.
struct fixture_entry : trelvo_dsp_entry {
  kind kind_;
  const char* name_;
  trelvo_guid guid_;
};

const fixture_entry& entry_of(const trelvo_dsp_entry* self) { return *static_cast<const fixture_entry*>(self); }

// The descriptors are static objects, so counting has nothing to free and both counting calls
// answer 1.
int32_t TRELVO_THISCALL static_count(TRELVO_SELF(trelvo_dsp_entry)) { return (void)self, 1; }
// Answers a single GUID; for another one it returns false and leaves out untouched.
bool TRELVO_THISCALL entry_query(TRELVO_SELF(trelvo_dsp_entry), trelvo_service_ref* out, const trelvo_guid* guid) {
  if (!same(*guid, trelvo_guid_dsp_entry)) return false;
  assign(out, self);
  return true;
}
void TRELVO_THISCALL entry_display_name(TRELVO_SELF(trelvo_dsp_entry), trelvo_string_base* out) {
  trelvo::set_text(out, entry_of(self).name_);
}
// Writes what entry_create_effect reads back: the owner must be this entry's GUID or the preset is
// refused there, and the data is one int32_t, 64 00 00 00 on a little-endian machine.
bool TRELVO_THISCALL entry_make_default_preset(TRELVO_SELF(trelvo_dsp_entry), trelvo_dsp_preset* preset) {
  const int32_t percent = 100;
  TRELVO_CALL(preset, assign_owner, &entry_of(self).guid_);
  TRELVO_CALL(preset, assign_bytes, &percent, sizeof percent);
  return true;
}
bool TRELVO_THISCALL entry_create_effect(TRELVO_SELF(trelvo_dsp_entry), trelvo_service_ref* out,
                                         const trelvo_dsp_preset* preset) {
  const fixture_entry& entry = entry_of(self);
  // Refuses a preset made for another effect before anything is allocated.
  if (!same(trelvo::owner_of(preset), entry.guid_)) return false;
  int32_t percent = 100;  // for a preset of another length
  // memcpy asks no alignment of the preset's bytes, as a cast to int32_t* would.
  if (TRELVO_CALL0(preset, byte_count) == sizeof percent) std::memcpy(&percent, TRELVO_CALL0(preset, byte_data), sizeof percent);
  // Percent becomes a fraction: 150 gives 1.5 and -50 gives -0.5. For the kinds other than
  // difference the value is stored but has no effect on the output.
  assign(out, new fixture_effect(entry.kind_, percent / 100.0));
  return true;
}
// The result goes into the caller's memory, and the same pointer is returned.
trelvo_guid* TRELVO_THISCALL entry_effect_guid(TRELVO_SELF(trelvo_dsp_entry), trelvo_guid* out) {
  *out = entry_of(self).guid_;
  return out;
}
bool TRELVO_THISCALL entry_has_settings_dialog(TRELVO_SELF(trelvo_dsp_entry)) { return (void)self, false; }
bool TRELVO_THISCALL entry_edit_preset(TRELVO_SELF(trelvo_dsp_entry), trelvo_dsp_preset*, void*) {
  return (void)self, false;
}

// Also by position; static_count fills both counting places at the front.
const trelvo_dsp_entry_table entry_table = {
    static_count, static_count, entry_query, entry_display_name, entry_make_default_preset,
    entry_create_effect, entry_effect_guid, entry_has_settings_dialog, entry_edit_preset};

// The five GUIDs differ in their last byte alone, 01 to 05. They must stay distinct, since
// entry_create_effect matches a preset to its effect by them.
fixture_entry soft_clip{{&entry_table}, kind::soft_clip, "Fixture soft clip",
                        {0x6A3E1B20, 0x51C4, 0x4D8E, {0x9B, 0x10, 0x3C, 0x7A, 0x11, 0x52, 0xD0, 0x01}}};
fixture_entry false_latency{{&entry_table}, kind::false_latency, "Fixture false latency",
                            {0x6A3E1B20, 0x51C4, 0x4D8E, {0x9B, 0x10, 0x3C, 0x7A, 0x11, 0x52, 0xD0, 0x02}}};
fixture_entry difference{{&entry_table}, kind::difference, "Fixture difference in double",
                         {0x6A3E1B20, 0x51C4, 0x4D8E, {0x9B, 0x10, 0x3C, 0x7A, 0x11, 0x52, 0xD0, 0x03}}};
fixture_entry nan{{&entry_table}, kind::nan, "Fixture NaN",
                  {0x6A3E1B20, 0x51C4, 0x4D8E, {0x9B, 0x10, 0x3C, 0x7A, 0x11, 0x52, 0xD0, 0x04}}};
fixture_entry mono{{&entry_table}, kind::mono, "Fixture mono",
                   {0x6A3E1B20, 0x51C4, 0x4D8E, {0x9B, 0x10, 0x3C, 0x7A, 0x11, 0x52, 0xD0, 0x05}}};

// ------------------------------------------------------------------ the factory list

trelvo::factory_record mono_record{&trelvo_guid_dsp_entry, &mono, nullptr};
// The records are defined from last to first because each takes the address of the one after it in
// the list. Read from the head the order is soft clip, false latency, difference, NaN, mono, and
// the null in mono_record ends it.
trelvo::factory_record nan_record{&trelvo_guid_dsp_entry, &nan, &mono_record};
trelvo::factory_record difference_record{&trelvo_guid_dsp_entry, &difference, &nan_record};
trelvo::factory_record false_latency_record{&trelvo_guid_dsp_entry, &false_latency, &difference_record};
// The head, which client_factory_list returns; a record not reachable from here is not in the
// list.
trelvo::factory_record soft_clip_record{&trelvo_guid_dsp_entry, &soft_clip, &false_latency_record};

// ------------------------------------------------------------------ the client

int32_t TRELVO_THISCALL client_protocol_version(TRELVO_SELF(trelvo_module_client)) {
  return (void)self, TRELVO_PROTOCOL_VERSION;
}
trelvo_service_factory_base* TRELVO_THISCALL client_factory_list(TRELVO_SELF(trelvo_module_client)) {
  return (void)self, &soft_clip_record;
}
// The fixtures keep no configuration, so saving writes nothing and loading reads nothing.
void TRELVO_THISCALL client_save_config(TRELVO_SELF(trelvo_module_client), trelvo_stream_writer*, trelvo_abort_callback*) {
  (void)self;
}
void TRELVO_THISCALL client_load_config(TRELVO_SELF(trelvo_module_client), trelvo_stream_reader*, trelvo_abort_callback*) {
  (void)self;
}
void TRELVO_THISCALL client_set_module_location(TRELVO_SELF(trelvo_module_client), const char*, const char*) {
  (void)self;
}
void TRELVO_THISCALL client_set_services_ready(TRELVO_SELF(trelvo_module_client), bool) { (void)self; }
bool TRELVO_THISCALL client_is_debug_build(TRELVO_SELF(trelvo_module_client)) { return (void)self, false; }

// By position again, in the order of trelvo_module_client_table's fields.
const trelvo_module_client_table client_table = {
    client_protocol_version, client_factory_list, client_save_config, client_load_config,
    client_set_module_location, client_set_services_ready, client_is_debug_build};
trelvo_module_client the_client = {&client_table};

TRELVO_THISCALL_END

}  // namespace

// Outside the unnamed namespace so that the symbol can be exported. Both arguments are ignored,
// and each call returns the same static client, which the caller must not free.
TRELVO_EXPORT trelvo_module_client* TRELVO_CDECL trelvo_get_interface(void*, void*) { return &the_client; }

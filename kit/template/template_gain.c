/* A Trelvo DSP component in plain C, on the interface of include/trelvo/trelvo.h alone: one
 * effect, "Template gain", that scales every sample by its preset (4 bytes: a whole percentage,
 * 0 to 400; default 50 %), and a component version. Start yours from it.
 *
 *   i686-w64-mingw32-gcc -O2 -Wall -shared -I include -o template_gain.dll template/template_gain.c
 *
 * Each [O-...] below is an obligation of docs/authoring.md, met where it stands.
 * [O-imports] The line above links GCC's support code in; the DLL imports KERNEL32 and msvcrt.
 * [O-quiet-load] [O-host-state] [O-no-stdout] No DllMain, no output, no change of the x87 or
 * MXCSR state, no setlocale, anywhere.
 * [O-exceptions] [O-host-exceptions-pass] [O-calls-return] C throws nothing and holds nothing
 * that needs a cleanup across a call of a host object, whose exceptions pass through; no call
 * waits or ends its thread.
 * [O-client-any-order] [O-any-thread-services] The static services hold no state but the file
 * name, and every slot answers whatever was called before. */
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include "trelvo/trelvo.h"

/* Your effect's own class GUID: make a new one for every effect you write.
 * {8E2B5C41-3F7A-4D19-9B06-5A1C2E7D4F83} */
static const trelvo_guid gain_class = {0x8E2B5C41, 0x3F7A, 0x4D19, {0x9B, 0x06, 0x5A, 0x1C, 0x2E, 0x7D, 0x4F, 0x83}};
/* [O-reproducible] The preset is all an instance's output depends on. */
static const int32_t default_percent = 50;

static bool same_guid(const trelvo_guid* a, const trelvo_guid* b) { return memcmp(a, b, sizeof *a) == 0; }

/* [O-query] [O-factory-list] Into the caller's reference: one reference added, then the old one
 * released. */
static void assign_ref(trelvo_service_ref* out, trelvo_service_base* object) {
  TRELVO_CALL0(object, add_ref);
  if (out->object != NULL) TRELVO_CALL0(out->object, release);
  out->object = object;
}

/* [O-create-effect] [O-host-buffers] A preset this effect takes: its own owner, 4 bytes, 0 to
 * 400 %; no byte read past byte_count. */
static bool read_percent(const trelvo_dsp_preset* preset, int32_t* percent) {
  trelvo_guid owner;
  TRELVO_CALL(preset, owner_guid, &owner);
  if (!same_guid(&owner, &gain_class) || TRELVO_CALL0(preset, byte_count) != sizeof *percent) return false;
  memcpy(percent, TRELVO_CALL0(preset, byte_data), sizeof *percent);
  return *percent >= 0 && *percent <= 400;
}

TRELVO_THISCALL_BEGIN

/* ------------------------------------------------------------------ the effect instance */

/* [O-instances-independent] [O-one-thread-per-instance] All an instance's state is its own. */
typedef struct gain_effect {
  trelvo_dsp_v2 base; /* first: the object's table pointer */
  atomic_int count;
  float gain;
} gain_effect;

/* [O-references] [O-no-leaks] Counted from 1 when handed over; the release that gives 0 frees it. */
static int32_t TRELVO_THISCALL effect_release(TRELVO_SELF(trelvo_dsp_v2)) {
  gain_effect* effect = (gain_effect*)self;
  const int32_t left = atomic_fetch_sub(&effect->count, 1) - 1;
  if (left == 0) free(effect);
  return left;
}
static int32_t TRELVO_THISCALL effect_add_ref(TRELVO_SELF(trelvo_dsp_v2)) {
  return atomic_fetch_add(&((gain_effect*)self)->count, 1) + 1;
}
/* [O-query] Answers the interfaces of its chain, refuses the others and leaves `out` alone. */
static bool TRELVO_THISCALL effect_query(TRELVO_SELF(trelvo_dsp_v2), trelvo_service_ref* out, const trelvo_guid* guid) {
  if (!same_guid(guid, &trelvo_guid_dsp) && !same_guid(guid, &trelvo_guid_dsp_v2)) return false;
  assign_ref(out, (trelvo_service_base*)self);
  return true;
}
/* [O-realtime] [O-stack] [O-cost] [O-own-memory] No allocation, kernel object or wait, a few bytes
 * of stack, constant work per sample, every index below channels * frames and the capacity.
 * [O-block-list] [O-format-changes] [O-block-split] [O-finite-output] [O-flags] [O-abort] Samples
 * changed in place, any format in any block, blocks without audio left as they came; no state
 * across blocks; finite input gives finite output (a gain of at most 4); neither the flags nor the
 * abort signal change what a gain does. */
static void apply_gain(const gain_effect* effect, trelvo_chunk_list* list) {
  const float gain = effect->gain;
  for (uint32_t i = 0, blocks = TRELVO_CALL0(list, block_count); i < blocks; ++i) {
    trelvo_audio_chunk* block = TRELVO_CALL(list, block_at, i);
    const uint64_t n = (uint64_t)TRELVO_CALL0(block, channel_count) * TRELVO_CALL0(block, frame_count);
    const uint32_t capacity = TRELVO_CALL0(block, sample_capacity);
    float* samples = TRELVO_CALL0(block, sample_data);
    for (uint32_t k = 0; k < n && k < capacity; ++k) samples[k] *= gain;
  }
}
static void TRELVO_THISCALL effect_process(TRELVO_SELF(trelvo_dsp_v2), trelvo_chunk_list* list,
                                           const trelvo_service_ref* track, uint32_t flags) {
  (void)track, (void)flags;
  apply_gain((gain_effect*)self, list);
}
static void TRELVO_THISCALL effect_process_abortable(TRELVO_SELF(trelvo_dsp_v2), trelvo_chunk_list* list,
                                                     const trelvo_service_ref* track, uint32_t flags,
                                                     trelvo_abort_callback* abort) {
  (void)track, (void)flags, (void)abort;
  apply_gain((gain_effect*)self, list);
}
/* [O-drop-state] Nothing is kept between blocks, so there is nothing to drop. */
static void TRELVO_THISCALL effect_drop_state(TRELVO_SELF(trelvo_dsp_v2)) { (void)self; }
/* [O-latency] The output is not delayed. */
static double TRELVO_THISCALL effect_latency_seconds(TRELVO_SELF(trelvo_dsp_v2)) { (void)self; return 0.0; }
static bool TRELVO_THISCALL effect_wants_track_end_notice(TRELVO_SELF(trelvo_dsp_v2)) { (void)self; return false; }

static const trelvo_dsp_v2_table effect_table = {
    effect_release, effect_add_ref, effect_query, effect_process, effect_drop_state,
    effect_latency_seconds, effect_wants_track_end_notice, effect_process_abortable};

/* ------------------------------------------------------------------ the descriptor */

/* [O-references] Static services count nothing: add_ref and release answer 1. */
static int32_t TRELVO_THISCALL entry_count(TRELVO_SELF(trelvo_dsp_entry)) { (void)self; return 1; }
static bool TRELVO_THISCALL entry_query(TRELVO_SELF(trelvo_dsp_entry), trelvo_service_ref* out, const trelvo_guid* guid) {
  if (!same_guid(guid, &trelvo_guid_dsp_entry)) return false;
  assign_ref(out, (trelvo_service_base*)self);
  return true;
}
/* [O-strings-replaced] [O-effect-identity] A constant name replaces the text of the host's
 * string, never appends to it; the GUID and the dialog's absence are constants too. */
static void TRELVO_THISCALL entry_display_name(TRELVO_SELF(trelvo_dsp_entry), trelvo_string_base* out) {
  (void)self;
  TRELVO_CALL(out, replace_text, "Template gain", TRELVO_TO_ZERO);
}
/* [O-default-preset] A constant, owned by the effect, whatever it was given before. */
static bool TRELVO_THISCALL entry_make_default_preset(TRELVO_SELF(trelvo_dsp_entry), trelvo_dsp_preset* preset) {
  (void)self;
  TRELVO_CALL(preset, assign_owner, &gain_class);
  TRELVO_CALL(preset, assign_bytes, &default_percent, sizeof default_percent);
  return true;
}
/* [O-create-effect] [O-exceptions] Out of memory, or a preset it cannot use: false, `out`
 * untouched. */
static bool TRELVO_THISCALL entry_create_effect(TRELVO_SELF(trelvo_dsp_entry), trelvo_service_ref* out,
                                                const trelvo_dsp_preset* preset) {
  int32_t percent;
  gain_effect* effect;
  (void)self;
  if (!read_percent(preset, &percent) || (effect = (gain_effect*)malloc(sizeof *effect)) == NULL) return false;
  effect->base.table = &effect_table;
  atomic_init(&effect->count, 0);
  effect->gain = (float)percent / 100.0f;
  assign_ref(out, (trelvo_service_base*)effect);
  return true;
}
/* [O-guid-results] The GUID goes to *out, and out is the result. */
static trelvo_guid* TRELVO_THISCALL entry_effect_guid(TRELVO_SELF(trelvo_dsp_entry), trelvo_guid* out) {
  (void)self;
  *out = gain_class;
  return out;
}
/* [O-dialogs] No settings dialog: edit_preset shows none and changes nothing. */
static bool TRELVO_THISCALL entry_has_settings_dialog(TRELVO_SELF(trelvo_dsp_entry)) { (void)self; return false; }
static bool TRELVO_THISCALL entry_edit_preset(TRELVO_SELF(trelvo_dsp_entry), trelvo_dsp_preset* preset, void* parent) {
  (void)self, (void)preset, (void)parent;
  return false;
}

static const trelvo_dsp_entry_table entry_table = {
    entry_count, entry_count, entry_query, entry_display_name, entry_make_default_preset,
    entry_create_effect, entry_effect_guid, entry_has_settings_dialog, entry_edit_preset};
static trelvo_dsp_entry the_entry = {&entry_table};

/* ------------------------------------------------------------------ the component version */

/* [O-unload-frees] The file name is kept in static storage: nothing to free at unload. A file
 * name of a Windows path is at most 255 UTF-16 units, 765 bytes of UTF-8. */
static char file_name[768];

static int32_t TRELVO_THISCALL version_count(TRELVO_SELF(trelvo_componentversion)) { (void)self; return 1; }
static bool TRELVO_THISCALL version_query(TRELVO_SELF(trelvo_componentversion), trelvo_service_ref* out,
                                          const trelvo_guid* guid) {
  if (!same_guid(guid, &trelvo_guid_componentversion)) return false;
  assign_ref(out, (trelvo_service_base*)self);
  return true;
}
/* [O-version-texts] [O-strings-replaced] Constant UTF-8 texts replace the host's; the file name
 * is the one set_module_location gave. */
static void TRELVO_THISCALL version_file_name(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out) {
  (void)self;
  TRELVO_CALL(out, replace_text, file_name, TRELVO_TO_ZERO);
}
static void TRELVO_THISCALL version_name(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out) {
  (void)self;
  TRELVO_CALL(out, replace_text, "Template gain component", TRELVO_TO_ZERO);
}
static void TRELVO_THISCALL version_version(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out) {
  (void)self;
  TRELVO_CALL(out, replace_text, "1.0.0", TRELVO_TO_ZERO);
}
static void TRELVO_THISCALL version_about(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out) {
  (void)self;
  TRELVO_CALL(out, replace_text, "A gain, the template of the Trelvo author's kit.", TRELVO_TO_ZERO);
}

static const trelvo_componentversion_table version_table = {
    version_count, version_count, version_query, version_file_name, version_name, version_version, version_about};
static trelvo_componentversion the_version = {&version_table};

/* ------------------------------------------------------------------ the factory list */

static void TRELVO_THISCALL create_entry(TRELVO_SELF(trelvo_service_factory_base), trelvo_service_ref* out) {
  (void)self;
  assign_ref(out, (trelvo_service_base*)&the_entry);
}
static void TRELVO_THISCALL create_version(TRELVO_SELF(trelvo_service_factory_base), trelvo_service_ref* out) {
  (void)self;
  assign_ref(out, (trelvo_service_base*)&the_version);
}
static const trelvo_service_factory_base_table entry_factory_table = {create_entry};
static const trelvo_service_factory_base_table version_factory_table = {create_version};
/* [O-factory-list] A record per service, linked by `next`, ended by null; the descriptor's under
 * dsp_entry. */
static trelvo_service_factory_base version_record = {&version_factory_table, NULL, &trelvo_guid_componentversion};
static trelvo_service_factory_base entry_record = {&entry_factory_table, &version_record, &trelvo_guid_dsp_entry};

/* ------------------------------------------------------------------ the client */

static int32_t TRELVO_THISCALL client_protocol_version(TRELVO_SELF(trelvo_module_client)) {
  (void)self;
  return TRELVO_PROTOCOL_VERSION; /* [O-protocol] */
}
static trelvo_service_factory_base* TRELVO_THISCALL client_get_factory_list(TRELVO_SELF(trelvo_module_client)) {
  (void)self;
  return &entry_record;
}
/* [O-config-opaque] [O-config-streams] No configuration of its own: nothing saved, whatever is
 * loaded ignored, no stream called. */
static void TRELVO_THISCALL client_save_config(TRELVO_SELF(trelvo_module_client), trelvo_stream_writer* writer,
                                               trelvo_abort_callback* abort) {
  (void)self, (void)writer, (void)abort;
}
static void TRELVO_THISCALL client_load_config(TRELVO_SELF(trelvo_module_client), trelvo_stream_reader* reader,
                                               trelvo_abort_callback* abort) {
  (void)self, (void)reader, (void)abort;
}
/* [O-location-copied] The texts are the host's for this call only: the file name is copied. */
static void TRELVO_THISCALL client_set_module_location(TRELVO_SELF(trelvo_module_client), const char* path,
                                                       const char* name) {
  (void)self, (void)path;
  strncpy(file_name, name != NULL ? name : "", sizeof file_name - 1);
}
/* [O-bool-arguments] A bool argument is read as bool, its low byte alone. */
static void TRELVO_THISCALL client_set_services_ready(TRELVO_SELF(trelvo_module_client), bool ready) {
  (void)self, (void)ready;
}
static bool TRELVO_THISCALL client_is_debug_build(TRELVO_SELF(trelvo_module_client)) { (void)self; return false; }

static const trelvo_module_client_table client_table = {
    client_protocol_version, client_get_factory_list, client_save_config, client_load_config,
    client_set_module_location, client_set_services_ready, client_is_debug_build};
static trelvo_module_client the_client = {&client_table};

TRELVO_THISCALL_END

/* [O-export] The one export, undecorated, cdecl. */
TRELVO_EXPORT trelvo_module_client* TRELVO_CDECL trelvo_get_interface(void* host_api, void* instance) {
  (void)host_api, (void)instance;
  return &the_client;
}

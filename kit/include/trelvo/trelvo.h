/* The binary interface between a Trelvo player and a DSP component, as any compiler sees it.
 *
 * Plain C11 (also C++17): a table of function pointers per interface, in the slot order of
 * Microsoft's compiler, which the player is built with; the GUIDs; the layouts of the objects
 * that cross; the export. An object is a pointer to its table, first; what follows is its
 * implementer's own. What each slot does and owes: docs/interface.md (per slot) and
 * docs/authoring.md (what every component owes a player).
 *
 * Every slot is thiscall (`self` in ECX, the rest on the stack, the callee pops). Write the
 * functions of your tables with TRELVO_THISCALL and TRELVO_SELF(type) as the first parameter,
 * and call the host's slots with TRELVO_CALL / TRELVO_CALL0, which keeps one source right for
 * Microsoft's compiler too. GCC warns that thiscall belongs to class members while it applies
 * it: put TRELVO_THISCALL_BEGIN / TRELVO_THISCALL_END around your functions.
 *
 * Includes only the compiler's own headers. 32-bit x86 only. */
#ifndef TRELVO_TRELVO_H
#define TRELVO_TRELVO_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if !defined(__i386__) && !defined(_M_IX86)
#error "the Trelvo interface is 32-bit x86 only"
#endif

/* ------------------------------------------------------------------ the compilers */

#if defined(_MSC_VER) && !defined(__clang__)
/* Microsoft's compiler (not compiled here): it takes __thiscall on class members only, so a
 * slot is __fastcall with an unused second parameter, which fastcall puts in EDX: the call is
 * then laid out as thiscall's (ECX, the rest on the stack, the callee pops). */
#define TRELVO_THISCALL __fastcall
#define TRELVO_SELF(type) type* self, void* trelvo_edx
#define TRELVO_CALL(object, slot, ...) ((object)->table->slot((object), 0, __VA_ARGS__))
#define TRELVO_CALL0(object, slot) ((object)->table->slot((object), 0))
#define TRELVO_THISCALL_BEGIN
#define TRELVO_THISCALL_END
#define TRELVO_CDECL __cdecl
#define TRELVO_DLLEXPORT __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define TRELVO_THISCALL __attribute__((thiscall))
#define TRELVO_SELF(type) type* self
#define TRELVO_CALL(object, slot, ...) ((object)->table->slot((object), __VA_ARGS__))
#define TRELVO_CALL0(object, slot) ((object)->table->slot((object)))
#if defined(__clang__)
#define TRELVO_THISCALL_BEGIN
#define TRELVO_THISCALL_END
#else
#define TRELVO_THISCALL_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wattributes\"")
#define TRELVO_THISCALL_END _Pragma("GCC diagnostic pop")
#endif
#define TRELVO_CDECL __attribute__((cdecl))
#define TRELVO_DLLEXPORT __declspec(dllexport)
#else
#error "no spelling of thiscall for this compiler"
#endif

#ifdef __cplusplus
#define TRELVO_STATIC_ASSERT(condition, text) static_assert(condition, text)
#define TRELVO_EXTERN_C extern "C"
#else
#define TRELVO_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#define TRELVO_EXTERN_C
#endif

/* ------------------------------------------------------------------ values */

/* What client.protocol_version answers. */
#define TRELVO_PROTOCOL_VERSION 73

/* The one export of a component: undecorated, cdecl. */
#define TRELVO_EXPORT_NAME "trelvo_get_interface"

/* A text's length that means "up to its zero byte". Texts are UTF-8; a text with a length stops
 * at its first zero byte or at the length, whichever comes first; a null text is empty. */
#define TRELVO_TO_ZERO 0xFFFFFFFFu

/* The flags word of dsp.process and dsp_v2.process_abortable. */
#define TRELVO_END_OF_TRACK 1u
#define TRELVO_END_OF_PLAYBACK 2u

/* bool is one byte. A bool result is AL: the caller reads AL only. A bool argument is a 4-byte
 * stack slot whose low byte is 0 or 1: read it as bool (the low byte), never as a 32-bit int. */
TRELVO_STATIC_ASSERT(sizeof(bool) == 1, "bool is one byte");
TRELVO_STATIC_ASSERT(sizeof(void*) == 4, "pointers are 32-bit");

typedef struct trelvo_guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
} trelvo_guid;
TRELVO_STATIC_ASSERT(sizeof(trelvo_guid) == 16, "a GUID is 16 bytes");

/* The interfaces' class GUIDs, as a service's query and the factory records name them. */
/* {10BB3EBD-DDF7-4975-A3CC-23084829453E} */
static const trelvo_guid trelvo_guid_componentversion = {0x10BB3EBD, 0xDDF7, 0x4975, {0xA3, 0xCC, 0x23, 0x08, 0x48, 0x29, 0x45, 0x3E}};
/* {0D048731-8AA8-4704-8AD6-189E24D48C88} */
static const trelvo_guid trelvo_guid_dsp_entry = {0x0D048731, 0x8AA8, 0x4704, {0x8A, 0xD6, 0x18, 0x9E, 0x24, 0xD4, 0x8C, 0x88}};
/* {9EC5D45E-10F5-46A7-9546-F3ACEC68B149} */
static const trelvo_guid trelvo_guid_dsp_entry_v2 = {0x9EC5D45E, 0x10F5, 0x46A7, {0x95, 0x46, 0xF3, 0xAC, 0xEC, 0x68, 0xB1, 0x49}};
/* {2A42AFEA-940B-455B-AEFF-CFDACAF52AFF} */
static const trelvo_guid trelvo_guid_dsp = {0x2A42AFEA, 0x940B, 0x455B, {0xAE, 0xFF, 0xCF, 0xDA, 0xCA, 0xF5, 0x2A, 0xFF}};
/* {9FB1DA49-AF6F-4FD2-9C73-48A8A109003B} */
static const trelvo_guid trelvo_guid_dsp_v2 = {0x9FB1DA49, 0xAF6F, 0x4FD2, {0x9C, 0x73, 0x48, 0xA8, 0xA1, 0x09, 0x00, 0x3B}};

/* ------------------------------------------------------------------ the objects */

typedef struct trelvo_service_base trelvo_service_base;
typedef struct trelvo_service_factory_base trelvo_service_factory_base;
typedef struct trelvo_module_client trelvo_module_client;
typedef struct trelvo_componentversion trelvo_componentversion;
typedef struct trelvo_dsp_entry trelvo_dsp_entry;
typedef struct trelvo_dsp_entry_v2 trelvo_dsp_entry_v2;
typedef struct trelvo_dsp trelvo_dsp;
typedef struct trelvo_dsp_v2 trelvo_dsp_v2;
typedef struct trelvo_string_receiver trelvo_string_receiver;
typedef struct trelvo_string_base trelvo_string_base;
typedef struct trelvo_audio_chunk trelvo_audio_chunk;
typedef struct trelvo_dsp_preset trelvo_dsp_preset;
typedef struct trelvo_abort_callback trelvo_abort_callback;
typedef struct trelvo_chunk_list trelvo_chunk_list;
typedef struct trelvo_track_handle trelvo_track_handle;
typedef struct trelvo_stream_reader trelvo_stream_reader;
typedef struct trelvo_stream_writer trelvo_stream_writer;
typedef struct trelvo_preset_edit_callback trelvo_preset_edit_callback;

/* A counted reference as it crosses: one pointer, null or holding one reference. A callee that
 * assigns into the caller's reference adds a reference to the new object, then releases the
 * old one, if any. */
typedef struct trelvo_service_ref {
  trelvo_service_base* object;
} trelvo_service_ref;
TRELVO_STATIC_ASSERT(sizeof(trelvo_service_ref) == 4, "a reference is one pointer");

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif

/* The root of every service: counting and queries. */
typedef struct trelvo_service_base_table {
  int32_t(TRELVO_THISCALL* release)(TRELVO_SELF(trelvo_service_base));
  int32_t(TRELVO_THISCALL* add_ref)(TRELVO_SELF(trelvo_service_base));
  bool(TRELVO_THISCALL* query)(TRELVO_SELF(trelvo_service_base), trelvo_service_ref* out, const trelvo_guid* guid);
} trelvo_service_base_table;
struct trelvo_service_base {
  const trelvo_service_base_table* table;
};

/* The registration record of one service class; the client's get_factory_list hands out the
 * first, `next` links the rest, null ends the list. */
typedef struct trelvo_service_factory_base_table {
  void(TRELVO_THISCALL* create_instance)(TRELVO_SELF(trelvo_service_factory_base), trelvo_service_ref* out);
} trelvo_service_factory_base_table;
struct trelvo_service_factory_base {
  const trelvo_service_factory_base_table* table;
  trelvo_service_factory_base* next;
  const trelvo_guid* service_class_guid;
};
TRELVO_STATIC_ASSERT(offsetof(trelvo_service_factory_base, next) == 4, "factory record: next at 4");
TRELVO_STATIC_ASSERT(offsetof(trelvo_service_factory_base, service_class_guid) == 8, "factory record: class at 8");
TRELVO_STATIC_ASSERT(sizeof(trelvo_service_factory_base) == 12, "factory record: 12 bytes");

/* The client object the export hands out: alive from load to unload; no count, no query. */
typedef struct trelvo_module_client_table {
  int32_t(TRELVO_THISCALL* protocol_version)(TRELVO_SELF(trelvo_module_client));
  trelvo_service_factory_base*(TRELVO_THISCALL* get_factory_list)(TRELVO_SELF(trelvo_module_client));
  void(TRELVO_THISCALL* save_config)(TRELVO_SELF(trelvo_module_client), trelvo_stream_writer* writer, trelvo_abort_callback* abort);
  void(TRELVO_THISCALL* load_config)(TRELVO_SELF(trelvo_module_client), trelvo_stream_reader* reader, trelvo_abort_callback* abort);
  void(TRELVO_THISCALL* set_module_location)(TRELVO_SELF(trelvo_module_client), const char* path, const char* file_name);
  void(TRELVO_THISCALL* set_services_ready)(TRELVO_SELF(trelvo_module_client), bool ready);
  bool(TRELVO_THISCALL* is_debug_build)(TRELVO_SELF(trelvo_module_client));
} trelvo_module_client_table;
struct trelvo_module_client {
  const trelvo_module_client_table* table;
};

/* A string that the other side fills. */
typedef struct trelvo_string_receiver_table {
  void(TRELVO_THISCALL* append_text)(TRELVO_SELF(trelvo_string_receiver), const char* text, uint32_t length);
} trelvo_string_receiver_table;
struct trelvo_string_receiver {
  const trelvo_string_receiver_table* table;
};

typedef struct trelvo_string_base_table {
  void(TRELVO_THISCALL* append_text)(TRELVO_SELF(trelvo_string_base), const char* text, uint32_t length);
  const char*(TRELVO_THISCALL* text_pointer)(TRELVO_SELF(const trelvo_string_base));
  void(TRELVO_THISCALL* replace_text)(TRELVO_SELF(trelvo_string_base), const char* text, uint32_t length);
  void(TRELVO_THISCALL* shorten_to)(TRELVO_SELF(trelvo_string_base), uint32_t new_length);
  uint32_t(TRELVO_THISCALL* byte_length)(TRELVO_SELF(const trelvo_string_base));
  char*(TRELVO_THISCALL* open_write_buffer)(TRELVO_SELF(trelvo_string_base), uint32_t n);
  void(TRELVO_THISCALL* close_write_buffer)(TRELVO_SELF(trelvo_string_base));
} trelvo_string_base_table;
struct trelvo_string_base {
  const trelvo_string_base_table* table;
};

/* The component-version service: a static object that is its own factory's service. */
typedef struct trelvo_componentversion_table {
  int32_t(TRELVO_THISCALL* release)(TRELVO_SELF(trelvo_componentversion));
  int32_t(TRELVO_THISCALL* add_ref)(TRELVO_SELF(trelvo_componentversion));
  bool(TRELVO_THISCALL* query)(TRELVO_SELF(trelvo_componentversion), trelvo_service_ref* out, const trelvo_guid* guid);
  void(TRELVO_THISCALL* report_file_name)(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out);
  void(TRELVO_THISCALL* report_name)(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out);
  void(TRELVO_THISCALL* report_version)(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out);
  void(TRELVO_THISCALL* report_about_text)(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out);
} trelvo_componentversion_table;
struct trelvo_componentversion {
  const trelvo_componentversion_table* table;
};

/* A block of audio: interleaved 32-bit float samples, frames of channel_count samples. Slot 0
 * is the writable sample_data, slot 1 the read-only one (Microsoft's order of the overloads);
 * both hand out the same pointer. */
typedef struct trelvo_audio_chunk_table {
  float*(TRELVO_THISCALL* sample_data)(TRELVO_SELF(trelvo_audio_chunk));
  const float*(TRELVO_THISCALL* sample_data_const)(TRELVO_SELF(const trelvo_audio_chunk));
  uint32_t(TRELVO_THISCALL* sample_capacity)(TRELVO_SELF(const trelvo_audio_chunk));
  void(TRELVO_THISCALL* resize_samples)(TRELVO_SELF(trelvo_audio_chunk), uint32_t n);
  uint32_t(TRELVO_THISCALL* get_sample_rate)(TRELVO_SELF(const trelvo_audio_chunk));
  void(TRELVO_THISCALL* set_sample_rate)(TRELVO_SELF(trelvo_audio_chunk), uint32_t rate);
  uint32_t(TRELVO_THISCALL* channel_count)(TRELVO_SELF(const trelvo_audio_chunk));
  uint32_t(TRELVO_THISCALL* channel_mask)(TRELVO_SELF(const trelvo_audio_chunk));
  void(TRELVO_THISCALL* set_channel_layout)(TRELVO_SELF(trelvo_audio_chunk), uint32_t count, uint32_t config);
  uint32_t(TRELVO_THISCALL* frame_count)(TRELVO_SELF(const trelvo_audio_chunk));
  void(TRELVO_THISCALL* set_frame_count)(TRELVO_SELF(trelvo_audio_chunk), uint32_t count);
} trelvo_audio_chunk_table;
struct trelvo_audio_chunk {
  const trelvo_audio_chunk_table* table;
};

/* A preset: the owner GUID of its effect class and opaque bytes. */
typedef struct trelvo_dsp_preset_table {
  trelvo_guid*(TRELVO_THISCALL* owner_guid)(TRELVO_SELF(const trelvo_dsp_preset), trelvo_guid* out);
  void(TRELVO_THISCALL* assign_owner)(TRELVO_SELF(trelvo_dsp_preset), const trelvo_guid* owner);
  const uint8_t*(TRELVO_THISCALL* byte_data)(TRELVO_SELF(const trelvo_dsp_preset));
  uint32_t(TRELVO_THISCALL* byte_count)(TRELVO_SELF(const trelvo_dsp_preset));
  void(TRELVO_THISCALL* assign_bytes)(TRELVO_SELF(trelvo_dsp_preset), const void* bytes, uint32_t size);
  void(TRELVO_THISCALL* read_bytes_from)(TRELVO_SELF(trelvo_dsp_preset), trelvo_stream_reader* reader, uint32_t size,
                                          trelvo_abort_callback* abort);
} trelvo_dsp_preset_table;
struct trelvo_dsp_preset {
  const trelvo_dsp_preset_table* table;
};

/* The host's abort signal. The event is a Win32 HANDLE. */
typedef struct trelvo_abort_callback_table {
  bool(TRELVO_THISCALL* abort_requested)(TRELVO_SELF(trelvo_abort_callback));
  void*(TRELVO_THISCALL* abort_event)(TRELVO_SELF(trelvo_abort_callback));
} trelvo_abort_callback_table;
struct trelvo_abort_callback {
  const trelvo_abort_callback_table* table;
};

/* The host's ordered list of blocks for one processing call. */
typedef struct trelvo_chunk_list_table {
  uint32_t(TRELVO_THISCALL* block_count)(TRELVO_SELF(trelvo_chunk_list));
  trelvo_audio_chunk*(TRELVO_THISCALL* block_at)(TRELVO_SELF(trelvo_chunk_list), uint32_t index);
  void(TRELVO_THISCALL* remove_at)(TRELVO_SELF(trelvo_chunk_list), uint32_t index);
  void(TRELVO_THISCALL* unused_operation)(TRELVO_SELF(trelvo_chunk_list));
  trelvo_audio_chunk*(TRELVO_THISCALL* insert_at)(TRELVO_SELF(trelvo_chunk_list), uint32_t index, uint32_t size_hint);
} trelvo_chunk_list_table;
struct trelvo_chunk_list {
  const trelvo_chunk_list_table* table;
};

/* The host's handle on the track being played: a service; passed through, never called. */
typedef struct trelvo_track_handle_table {
  int32_t(TRELVO_THISCALL* release)(TRELVO_SELF(trelvo_track_handle));
  int32_t(TRELVO_THISCALL* add_ref)(TRELVO_SELF(trelvo_track_handle));
  bool(TRELVO_THISCALL* query)(TRELVO_SELF(trelvo_track_handle), trelvo_service_ref* out, const trelvo_guid* guid);
} trelvo_track_handle_table;
struct trelvo_track_handle {
  const trelvo_track_handle_table* table;
};

/* Streams of the configuration. */
typedef struct trelvo_stream_reader_table {
  uint32_t(TRELVO_THISCALL* read_some)(TRELVO_SELF(trelvo_stream_reader), void* buffer, uint32_t size, trelvo_abort_callback* abort);
  void(TRELVO_THISCALL* read_exact)(TRELVO_SELF(trelvo_stream_reader), void* buffer, uint32_t size, trelvo_abort_callback* abort);
  uint64_t(TRELVO_THISCALL* skip_some)(TRELVO_SELF(trelvo_stream_reader), uint64_t count, trelvo_abort_callback* abort);
  void(TRELVO_THISCALL* skip_exact)(TRELVO_SELF(trelvo_stream_reader), uint64_t count, trelvo_abort_callback* abort);
} trelvo_stream_reader_table;
struct trelvo_stream_reader {
  const trelvo_stream_reader_table* table;
};

typedef struct trelvo_stream_writer_table {
  void(TRELVO_THISCALL* write_all)(TRELVO_SELF(trelvo_stream_writer), const void* data, uint32_t size, trelvo_abort_callback* abort);
} trelvo_stream_writer_table;
struct trelvo_stream_writer {
  const trelvo_stream_writer_table* table;
};

/* Receives live preset changes while a settings dialog is open. */
typedef struct trelvo_preset_edit_callback_table {
  void(TRELVO_THISCALL* preset_changed)(TRELVO_SELF(trelvo_preset_edit_callback), const trelvo_dsp_preset* preset);
} trelvo_preset_edit_callback_table;
struct trelvo_preset_edit_callback {
  const trelvo_preset_edit_callback_table* table;
};

/* An effect instance. `track` is passed through; `flags` holds the TRELVO_END_ bits. */
typedef struct trelvo_dsp_table {
  int32_t(TRELVO_THISCALL* release)(TRELVO_SELF(trelvo_dsp));
  int32_t(TRELVO_THISCALL* add_ref)(TRELVO_SELF(trelvo_dsp));
  bool(TRELVO_THISCALL* query)(TRELVO_SELF(trelvo_dsp), trelvo_service_ref* out, const trelvo_guid* guid);
  void(TRELVO_THISCALL* process)(TRELVO_SELF(trelvo_dsp), trelvo_chunk_list* list, const trelvo_service_ref* track, uint32_t flags);
  void(TRELVO_THISCALL* drop_state)(TRELVO_SELF(trelvo_dsp));
  double(TRELVO_THISCALL* latency_seconds)(TRELVO_SELF(trelvo_dsp));
  bool(TRELVO_THISCALL* wants_track_end_notice)(TRELVO_SELF(trelvo_dsp));
} trelvo_dsp_table;
struct trelvo_dsp {
  const trelvo_dsp_table* table;
};

/* An effect instance that takes the host's abort signal: dsp's slots, then one. */
typedef struct trelvo_dsp_v2_table {
  int32_t(TRELVO_THISCALL* release)(TRELVO_SELF(trelvo_dsp_v2));
  int32_t(TRELVO_THISCALL* add_ref)(TRELVO_SELF(trelvo_dsp_v2));
  bool(TRELVO_THISCALL* query)(TRELVO_SELF(trelvo_dsp_v2), trelvo_service_ref* out, const trelvo_guid* guid);
  void(TRELVO_THISCALL* process)(TRELVO_SELF(trelvo_dsp_v2), trelvo_chunk_list* list, const trelvo_service_ref* track, uint32_t flags);
  void(TRELVO_THISCALL* drop_state)(TRELVO_SELF(trelvo_dsp_v2));
  double(TRELVO_THISCALL* latency_seconds)(TRELVO_SELF(trelvo_dsp_v2));
  bool(TRELVO_THISCALL* wants_track_end_notice)(TRELVO_SELF(trelvo_dsp_v2));
  void(TRELVO_THISCALL* process_abortable)(TRELVO_SELF(trelvo_dsp_v2), trelvo_chunk_list* list, const trelvo_service_ref* track,
                                            uint32_t flags, trelvo_abort_callback* abort);
} trelvo_dsp_v2_table;
struct trelvo_dsp_v2 {
  const trelvo_dsp_v2_table* table;
};

/* An effect descriptor, one static object per effect class. effect_guid writes the GUID to
 * *out and returns out (Microsoft's way of returning it by value). `parent` is a Win32 HWND. */
typedef struct trelvo_dsp_entry_table {
  int32_t(TRELVO_THISCALL* release)(TRELVO_SELF(trelvo_dsp_entry));
  int32_t(TRELVO_THISCALL* add_ref)(TRELVO_SELF(trelvo_dsp_entry));
  bool(TRELVO_THISCALL* query)(TRELVO_SELF(trelvo_dsp_entry), trelvo_service_ref* out, const trelvo_guid* guid);
  void(TRELVO_THISCALL* display_name)(TRELVO_SELF(trelvo_dsp_entry), trelvo_string_base* out);
  bool(TRELVO_THISCALL* make_default_preset)(TRELVO_SELF(trelvo_dsp_entry), trelvo_dsp_preset* preset);
  bool(TRELVO_THISCALL* create_effect)(TRELVO_SELF(trelvo_dsp_entry), trelvo_service_ref* out, const trelvo_dsp_preset* preset);
  trelvo_guid*(TRELVO_THISCALL* effect_guid)(TRELVO_SELF(trelvo_dsp_entry), trelvo_guid* out);
  bool(TRELVO_THISCALL* has_settings_dialog)(TRELVO_SELF(trelvo_dsp_entry));
  bool(TRELVO_THISCALL* edit_preset)(TRELVO_SELF(trelvo_dsp_entry), trelvo_dsp_preset* preset, void* parent);
} trelvo_dsp_entry_table;
struct trelvo_dsp_entry {
  const trelvo_dsp_entry_table* table;
};

/* A descriptor whose dialog reports every change at once: dsp_entry's slots, then one. */
typedef struct trelvo_dsp_entry_v2_table {
  int32_t(TRELVO_THISCALL* release)(TRELVO_SELF(trelvo_dsp_entry_v2));
  int32_t(TRELVO_THISCALL* add_ref)(TRELVO_SELF(trelvo_dsp_entry_v2));
  bool(TRELVO_THISCALL* query)(TRELVO_SELF(trelvo_dsp_entry_v2), trelvo_service_ref* out, const trelvo_guid* guid);
  void(TRELVO_THISCALL* display_name)(TRELVO_SELF(trelvo_dsp_entry_v2), trelvo_string_base* out);
  bool(TRELVO_THISCALL* make_default_preset)(TRELVO_SELF(trelvo_dsp_entry_v2), trelvo_dsp_preset* preset);
  bool(TRELVO_THISCALL* create_effect)(TRELVO_SELF(trelvo_dsp_entry_v2), trelvo_service_ref* out, const trelvo_dsp_preset* preset);
  trelvo_guid*(TRELVO_THISCALL* effect_guid)(TRELVO_SELF(trelvo_dsp_entry_v2), trelvo_guid* out);
  bool(TRELVO_THISCALL* has_settings_dialog)(TRELVO_SELF(trelvo_dsp_entry_v2));
  bool(TRELVO_THISCALL* edit_preset)(TRELVO_SELF(trelvo_dsp_entry_v2), trelvo_dsp_preset* preset, void* parent);
  void(TRELVO_THISCALL* edit_preset_live)(TRELVO_SELF(trelvo_dsp_entry_v2), const trelvo_dsp_preset* preset, void* parent,
                                           trelvo_preset_edit_callback* callback);
} trelvo_dsp_entry_v2_table;
struct trelvo_dsp_entry_v2 {
  const trelvo_dsp_entry_v2_table* table;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/* The objects that cross without fields of their own (the string, the preset, the chunk, ...) are
 * their table pointer, as far as the other side sees them. */
TRELVO_STATIC_ASSERT(sizeof(trelvo_string_base) == 4 && sizeof(trelvo_dsp_preset) == 4 && sizeof(trelvo_audio_chunk) == 4,
                     "an object is its table pointer first");

/* Each table's size: its count of slots, one pointer each. */
TRELVO_STATIC_ASSERT(sizeof(trelvo_service_base_table) == 3 * 4, "service_base: 3 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_service_factory_base_table) == 1 * 4, "service_factory_base: 1 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_module_client_table) == 7 * 4, "module_client: 7 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_string_receiver_table) == 1 * 4, "string_receiver: 1 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_string_base_table) == 7 * 4, "string_base: 7 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_componentversion_table) == 7 * 4, "componentversion: 7 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_audio_chunk_table) == 11 * 4, "audio_chunk: 11 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_dsp_preset_table) == 6 * 4, "dsp_preset: 6 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_abort_callback_table) == 2 * 4, "abort_callback: 2 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_chunk_list_table) == 5 * 4, "chunk_list: 5 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_track_handle_table) == 3 * 4, "track_handle: 3 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_stream_reader_table) == 4 * 4, "stream_reader: 4 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_stream_writer_table) == 1 * 4, "stream_writer: 1 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_preset_edit_callback_table) == 1 * 4, "preset_edit_callback: 1 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_dsp_table) == 7 * 4, "dsp: 7 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_dsp_v2_table) == 8 * 4, "dsp_v2: 8 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_dsp_entry_table) == 9 * 4, "dsp_entry: 9 slots");
TRELVO_STATIC_ASSERT(sizeof(trelvo_dsp_entry_v2_table) == 10 * 4, "dsp_entry_v2: 10 slots");

/* ------------------------------------------------------------------ the export */

/* The player calls it once after loading the DLL: `host_api` is opaque (keep it, never call
 * it), `instance` the DLL's HINSTANCE; the result is the client object, alive until unload. */
typedef trelvo_module_client*(TRELVO_CDECL* trelvo_get_interface_fn)(void* host_api, void* instance);

/* The component's definition: TRELVO_EXPORT trelvo_module_client* TRELVO_CDECL
 * trelvo_get_interface(void* host_api, void* instance) { ... } */
#define TRELVO_EXPORT TRELVO_EXTERN_C TRELVO_DLLEXPORT

#endif /* TRELVO_TRELVO_H */
